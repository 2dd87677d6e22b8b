#pragma once
// The serial line to the chip's boot loader: a tty opened raw at 9600 baud,
// 8 data bits, even parity, 1 stop bit, and the adapter's two modem lines
// that drive the chip's RST (DTR) and TEST (RTS) pins.
//
// A pseudo-terminal has no modem lines (every DTR/RTS call fails with
// ENOTTY) and takes no parity; the port then works without them, and
// HasModemLines() says so.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bsl {

class SerialPort
{
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens and sets up the device; on failure returns false and Error()
    // says why (the path, and what is wrong with it).
    bool Open(const std::string& strPath);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_strPath; }

    // False on a line without modem control (a pseudo-terminal, an adapter
    // that refuses it); ModemLinesError() is the system's reason then.
    bool HasModemLines() const { return m_bModemLines; }
    const std::string& ModemLinesError() const { return m_strModemError; }
    // The kernel dropped the parity bit (a pseudo-terminal).
    bool ParityDropped() const { return m_bParityDropped; }

    // Sets the line's rate (9600, 19200, 38400, 57600 or 115200 baud); false
    // when the adapter refuses it (Error()).
    bool SetSpeed(uint32_t nBaud);
    uint32_t Speed() const { return m_nBaud; }

    // Asserts or releases DTR and RTS. False when the line has no modem
    // control (nothing changed then).
    bool SetLines(bool bDtr, bool bRts);

    // Writes every byte; false on a write error (Error()).
    bool Write(const std::vector<uint8_t>& bytes);
    // Reads one byte, waiting at most nTimeoutMs; false on a time-out (Error()
    // empty) or a read error (Error() says which).
    bool ReadByte(uint8_t& nByte, int nTimeoutMs);
    // Drops whatever arrived and was not read.
    void DropInput();

    const std::string& Error() const { return m_strError; }

private:
    bool Fail(const std::string& strWhat, int nErrno);

    int m_fd = -1;
    std::string m_strPath;
    std::string m_strError;
    std::string m_strModemError;
    bool m_bModemLines = false;
    bool m_bParityDropped = false;
    uint32_t m_nBaud = 9600;
};

}  // namespace bsl
