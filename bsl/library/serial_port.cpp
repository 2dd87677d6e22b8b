#include "serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace bsl {

namespace {

std::string SystemText(int nErrno)
{
    return std::strerror(nErrno);
}

}  // namespace

SerialPort::~SerialPort()
{
    Close();
}

bool SerialPort::Fail(const std::string& strWhat, int nErrno)
{
    m_strError = strWhat + (nErrno != 0 ? ": " + SystemText(nErrno) : std::string());
    return false;
}

bool SerialPort::Open(const std::string& strPath)
{
    Close();
    m_strPath = strPath;
    m_strError.clear();
    // Non-blocking open: a line whose carrier is down must not stall us.
    const int fd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail("Cannot open the serial port \"" + strPath + "\"", errno);
    if (!::isatty(fd))
    {
        ::close(fd);
        return Fail("\"" + strPath + "\" is no serial port", 0);
    }
    // One program per adapter: a second session on the same line would mix
    // its frames into ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int nErrno = errno;
        ::close(fd);
        if (nErrno == EWOULDBLOCK)
            return Fail("The serial port \"" + strPath + "\" is in use by another program", 0);
        return Fail("Cannot lock the serial port \"" + strPath + "\"", nErrno);
    }

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
    {
        const int nErrno = errno;
        ::close(fd);
        return Fail("Cannot read the settings of \"" + strPath + "\"", nErrno);
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARODD | CRTSCTS);
    tio.c_cflag |= CS8 | PARENB | CLOCAL | CREAD;
    // Closing the port leaves DTR and RTS as the library set them: a hang-up
    // on close would pull RST low and hold the chip in reset.
    tio.c_cflag &= ~HUPCL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
    {
        // A pseudo-terminal takes no parity; glibc reports that as EINVAL
        // when parity is all that would change. Its bytes arrive whole
        // anyway, so the line is used as it is.
        const int nErrno = errno;
        tio.c_cflag &= ~PARENB;
        if (nErrno != EINVAL || ::tcsetattr(fd, TCSANOW, &tio) != 0)
        {
            ::close(fd);
            return Fail("Cannot set \"" + strPath + "\" to 9600 baud, 8E1", nErrno);
        }
    }
    termios now{};
    m_bParityDropped = ::tcgetattr(fd, &now) == 0 && (now.c_cflag & PARENB) == 0;
    ::tcflush(fd, TCIOFLUSH);

    int nLines = 0;
    m_bModemLines = ::ioctl(fd, TIOCMGET, &nLines) == 0;
    m_strModemError = m_bModemLines ? std::string() : SystemText(errno);
    m_fd = fd;
    m_nBaud = 9600;
    return true;
}

bool SerialPort::SetSpeed(uint32_t nBaud)
{
    speed_t speed = B9600;
    switch (nBaud)
    {
    case 9600: speed = B9600; break;
    case 19200: speed = B19200; break;
    case 38400: speed = B38400; break;
    case 57600: speed = B57600; break;
    case 115200: speed = B115200; break;
    default: return Fail("No such rate: " + std::to_string(nBaud) + " baud", 0);
    }
    termios tio{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &tio) != 0)
        return Fail("Cannot read the settings of \"" + m_strPath + "\"", errno);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // Whatever is still on its way out goes at the old rate.
    ::tcdrain(m_fd);
    if (::tcsetattr(m_fd, TCSANOW, &tio) != 0)
        return Fail("Cannot set \"" + m_strPath + "\" to " + std::to_string(nBaud) + " baud", errno);
    m_nBaud = nBaud;
    return true;
}

void SerialPort::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_bModemLines = false;
}

bool SerialPort::SetLines(bool bDtr, bool bRts)
{
    if (m_fd < 0 || !m_bModemLines)
        return false;
    int nSet = 0, nClear = 0;
    (bDtr ? nSet : nClear) |= TIOCM_DTR;
    (bRts ? nSet : nClear) |= TIOCM_RTS;
    if ((nSet != 0 && ::ioctl(m_fd, TIOCMBIS, &nSet) != 0) ||
        (nClear != 0 && ::ioctl(m_fd, TIOCMBIC, &nClear) != 0))
    {
        m_bModemLines = false;
        m_strModemError = SystemText(errno);
        return false;
    }
    return true;
}

bool SerialPort::Write(const std::vector<uint8_t>& bytes)
{
    m_strError.clear();
    size_t nDone = 0;
    while (nDone < bytes.size())
    {
        const ssize_t n = ::write(m_fd, bytes.data() + nDone, bytes.size() - nDone);
        if (n > 0)
        {
            nDone += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
        {
            // The line's buffer is full: wait until it drains (at 9600 baud
            // a full buffer takes seconds, not minutes).
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 5000) > 0)
                continue;
            return Fail("Writing to \"" + m_strPath + "\" timed out", 0);
        }
        return Fail("Cannot write to \"" + m_strPath + "\"", n < 0 ? errno : EIO);
    }
    // The bytes are on the wire before we start waiting for the answer.
    ::tcdrain(m_fd);
    return true;
}

bool SerialPort::ReadByte(uint8_t& nByte, int nTimeoutMs)
{
    m_strError.clear();
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;)
    {
        const ssize_t n = ::read(m_fd, &nByte, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno != EAGAIN && errno != EINTR)
        {
            // EIO: the other end of a pseudo-terminal went away, an adapter
            // was unplugged.
            return Fail("Cannot read from \"" + m_strPath + "\"", errno);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR)
            return Fail("Cannot wait for \"" + m_strPath + "\"", errno);
        // A hung-up line polls readable and reads nothing: the other end of
        // a pseudo-terminal closed, an adapter unplugged.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)) != 0)
        {
            const ssize_t nLast = ::read(m_fd, &nByte, 1);
            if (nLast == 1)
                return true;
            return Fail("The serial port \"" + m_strPath + "\" was hung up", 0);
        }
    }
}

void SerialPort::DropInput()
{
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIFLUSH);
}

}  // namespace bsl
