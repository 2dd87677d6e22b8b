// The boot loader library's serial line on a pseudo-terminal that the test
// serves itself: opening and refusing, the missing modem lines, bytes both
// ways, and the reads that end on a silent or vanished line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "entry_sequence.h"
#include "serial_port.h"

namespace {

// The master side of a new pseudo-terminal; the slave's path is the port.
struct Pty
{
    int master = -1;
    std::string path;

    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        path = ptsname(master);
    }
    ~Pty() { CloseMaster(); }
    void CloseMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
};

TEST(BslSerial, OpensAPseudoTerminalWithoutModemLinesOrParity)
{
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    bsl::SerialPort port;
    ASSERT_TRUE(port.Open(pty.path)) << port.Error();
    EXPECT_FALSE(port.HasModemLines());
    EXPECT_FALSE(port.ModemLinesError().empty());
    EXPECT_TRUE(port.ParityDropped());
    // The entry sequence has nothing to drive; it says so and does nothing.
    EXPECT_FALSE(bsl::EnterBootLoader(port));
    EXPECT_FALSE(port.SetLines(true, true));
}

TEST(BslSerial, RefusesWhatIsNoUsablePort)
{
    Pty pty;
    bsl::SerialPort first;
    ASSERT_TRUE(first.Open(pty.path));
    struct Case
    {
        std::string path;
        std::string error;
    } cases[] = {
        {"/nonexistent/ttyUSB9",
         "Cannot open the serial port \"/nonexistent/ttyUSB9\": No such file or directory"},
        {"/dev/null", "\"/dev/null\" is no serial port"},
        {pty.path, "The serial port \"" + pty.path + "\" is in use by another program"},
    };
    for (const Case& c : cases)
    {
        bsl::SerialPort port;
        EXPECT_FALSE(port.Open(c.path)) << c.path;
        EXPECT_EQ(port.Error(), c.error);
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST(BslSerial, CarriesBytesBothWaysAndEndsReadsOnSilenceOrHangUp)
{
    Pty pty;
    bsl::SerialPort port;
    ASSERT_TRUE(port.Open(pty.path));

    ASSERT_TRUE(port.Write({0x80, 0x00, 0xFF}));
    unsigned char got[3] = {};
    ASSERT_EQ(::read(pty.master, got, 3), 3);
    EXPECT_EQ(got[0], 0x80);
    EXPECT_EQ(got[1], 0x00);
    EXPECT_EQ(got[2], 0xFF);

    const unsigned char answer[] = {0x90, 0x0A};
    ASSERT_EQ(::write(pty.master, answer, 2), 2);
    uint8_t byte = 0;
    ASSERT_TRUE(port.ReadByte(byte, 1000));
    EXPECT_EQ(byte, 0x90);
    ASSERT_TRUE(port.ReadByte(byte, 1000));
    EXPECT_EQ(byte, 0x0A);  // raw: no line-end translation

    // Nobody answers: a time-out, not an error.
    EXPECT_FALSE(port.ReadByte(byte, 50));
    EXPECT_EQ(port.Error(), "");

    // The other end goes away (an adapter unplugged): an error that says so.
    pty.CloseMaster();
    EXPECT_FALSE(port.ReadByte(byte, 1000));
    EXPECT_NE(port.Error(), "");
}

}  // namespace
