// msp430sim bsl end to end: the built program serves a chip on a real
// pseudo-terminal; a raw client sends each family's frames and checks the
// answers byte for byte, then the chip is read back as the JTAG side sees
// it. Each table runs one conversation in order: a row's answer depends on
// the rows before it.

#include <fstream>

#include "bsl_server_fixture.h"
#include "rom_protocol.h"
#include "uart5xx_protocol.h"

namespace {

namespace rom = bsl::rom;
namespace u = bsl::uart5xx;

// One exchange of a conversation. The size of answer is also passed to the exchange as the number
// of bytes expected, so an entry that is too short changes what is read and not just what is
// compared.
struct Step
{
    const char* what;
    Bytes request;
    Bytes answer;
};

// The value wraps after 0xFF: Ramp(300, 0) runs from 0 to 255 and then starts again at 0 for the
// last 44 bytes.
Bytes Ramp(size_t n, uint8_t start)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(start + i);
    return b;
}

// The ACK is a bare byte in front of the reply packet and is not covered by the packet's CRC.
// Without an argument the result is the ACK alone.
Bytes Ack5xx(const Bytes& reply = {})
{
    return Bytes{u::kAck} + reply;
}

Bytes Message(uint8_t text)
{
    return Ack5xx(u::BuildMessageReply(text));
}

// This puts an ACK before the packet. When a read is answered in several packets, only the first
// one has it, and the others are appended with BuildDataReply directly.
Bytes Data(const Bytes& data)
{
    return Ack5xx(u::BuildDataReply(data));
}

// The answer to a CRC check is a data reply with the CRC of the memory content, low byte first. It
// uses the same CRC as the packets themselves, whose value for no bytes at all is 0xFFFF.
Bytes Crc(const Bytes& data)
{
    const uint16_t crc = u::Crc16(data);
    return Data({static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)});
}

class BootLoader : public BslServer
{
protected:
    // The client follows the loader's rate: a change of baud it took, and
    // 9600 again once Load PC left the loader.
    void RunRom(const std::vector<Step>& steps)
    {
        // A mismatch is recorded and the table goes on, so a single wrong answer can bring further
        // failures in the rows that depend on it. The first one reported is the one to look at.
        for (const Step& s : steps)
        {
            const Bytes answer = RomCommand(s.request, s.answer.size());
            EXPECT_EQ(HexText(answer), HexText(s.answer)) << s.what;
            // Byte 6 is the low byte of the frame's length field, which holds the rate code here:
            // 0 for 9600, 1 for 19200, otherwise 38400. The size test comes first because some
            // rows send a single byte. The client's rate moves after the ACK has arrived, since
            // the loader still answers at the old rate; a refused change leaves it alone.
            if (s.request.size() > 6 && s.request[1] == rom::kChangeBaud && answer == Bytes{rom::kAck})
                SetRate(s.request[6] == 0 ? B9600 : s.request[6] == 1 ? B19200 : B38400);
            if (s.request.size() > 1 && s.request[1] == rom::kLoadPc)
                SetRate(B9600);
        }
    }

    void Run5xx(const std::vector<Step>& steps)
    {
        // The order has to follow the loader's rate codes upward from kBaud4800, because the code
        // minus kBaud4800 is the index. The check for an ACK below also keeps a code the loader
        // does not know, such as 0x09, from reaching the table.
        static const speed_t rates[] = {B4800, B9600, B19200, B38400, B57600, B115200};
        for (const Step& s : steps)
        {
            // The 5xx loader takes a packet without a SYNC before it, so the request goes out as
            // it stands, while RunRom uses RomCommand, which sends the SYNC first.
            const Bytes answer = Exchange(s.request, s.answer.size());
            EXPECT_EQ(HexText(answer), HexText(s.answer)) << s.what;
            if (s.request.size() > 4 && s.request[3] == u::kChangeBaudRate && answer == Bytes{u::kAck})
                SetRate(rates[s.request[4] - u::kBaud4800]);
            // Byte 3 is the command, behind the header and the two size bytes. The rate goes back
            // whatever the answer was.
            if (s.request.size() > 3 && s.request[3] == u::kLoadPc)
                SetRate(B9600);
        }
    }
};

const Bytes kRomNak{rom::kNak};
const Bytes kRomAck{rom::kAck};

TEST_F(BootLoader, RomLoaderOfA2xxChipAndTheJtagSideReadsWhatItWrote)
{
    Sim({"new", "MSP430G2553"});
    // The 32 bytes at 0xFFE0 are the interrupt vectors and at the same time the password. Filling
    // them with 0x40 to 0x5F makes sure that the erased default would not unlock this chip.
    const Bytes vectors = Ramp(32, 0x40);
    Poke(0xFFE0, vectors);
    // Taken before the loader runs, to compare with the same 64 bytes at the end.
    const Bytes calibration = Dump(0x10C0, 64);
    Start();
    Bytes brokenSum = rom::BuildCommand(rom::kTxDataBlock, 0xC000, 2);
    brokenSum.back() ^= 0x01;
    // The 16 bytes read from 0x0FF0: the id 0x2553 at its start and the version 0x0212 at 0x0FFA,
    // high byte first, with 0xFF in between.
    Bytes version(16, 0xFF);
    version[0] = 0x25, version[1] = 0x53, version[10] = 0x02, version[11] = 0x12;
    // The rows before the password have to be refused, and those after it build up the content of
    // 0xC000. The write to 0xC005 goes out as the word at 0xC004 with 0xFF in front, which changes
    // no bit there. Writing FF 34 over 12 34 fails on the first byte, as flash turns bits back to
    // 1 only by an erase. The change of baud moves the client to 38400 and load PC brings it back
    // to 9600; leaving the loader also ends the unlocked state.
    RunRom({
        {"2.x has no TX version", rom::BuildCommand(rom::kTxVersion, 0, 0), kRomNak},
        {"read before the password", rom::BuildCommand(rom::kTxDataBlock, 0xC000, 2), kRomNak},
        {"write before the password", rom::BuildRxDataBlock(0xC000, {1, 2}), kRomNak},
        {"the password", rom::BuildCommand(rom::kRxPassword, 0xFFE0, 32, vectors), kRomAck},
        {"id and version bytes", rom::BuildCommand(rom::kTxDataBlock, 0x0FF0, 16),
         rom::BuildDataReply(version)},
        {"2.x has no erase check", rom::BuildCommand(rom::kEraseCheck, 0xC000, 0x200), kRomNak},
        {"write", rom::BuildRxDataBlock(0xC000, {0x12, 0x34, 0x56, 0x78}), kRomAck},
        {"read back", rom::BuildCommand(rom::kTxDataBlock, 0xC000, 4),
         rom::BuildDataReply({0x12, 0x34, 0x56, 0x78})},
        {"odd address, padded", rom::BuildRxDataBlock(0xC005, {0xAB}), kRomAck},
        {"a 0 bit does not turn 1", rom::BuildRxDataBlock(0xC000, {0xFF, 0x34}), kRomNak},
        {"write another segment", rom::BuildRxDataBlock(0xC200, {0x55, 0x66}), kRomAck},
        {"segment erase", rom::BuildCommand(rom::kEraseSegment, 0xC200, rom::kEraseSegmentKey), kRomAck},
        {"erased", rom::BuildCommand(rom::kTxDataBlock, 0xC200, 2), rom::BuildDataReply({0xFF, 0xFF})},
        {"no such erase key", rom::BuildCommand(rom::kEraseSegment, 0xC000, 0xA5FF), kRomNak},
        {"mass erase outside flash", rom::BuildCommand(rom::kMassErase, 0x0000, rom::kMassEraseKey), kRomNak},
        {"broken checksum", brokenSum, kRomNak},
        {"not a frame after SYNC", {0x12}, kRomNak},
        {"change baud", rom::BuildCommand(rom::kChangeBaud, 0x8587, 2), kRomAck},
        {"load PC", rom::BuildCommand(rom::kLoadPc, 0xC000, 0), kRomAck},
        {"entered again: locked", rom::BuildCommand(rom::kTxDataBlock, 0xC000, 2), kRomNak},
    });

    // Meanwhile the probe is busy for a JTAG session.
    std::filesystem::copy_file(std::string(ZELKON_SOURCE_DIR) + "/data/tardev.ini",
                               m_state.path() / "tardev.ini");
    const std::string jtag = "MSP430_TARGET_LIBRARY=simulator";
    const std::vector<std::string> verify{"/p=USB", "/d=MSP430G2553", "/f=written.hex", "/v", "/fast"};
    // The file holds what the rows above left behind: the four bytes written, the 0xFF pad at
    // 0xC004 and the 0xAB at 0xC005. The second record, of type 1, is the end of an Intel HEX
    // file.
    simtest::WriteFile(m_state.path() / "written.hex",
                       simtest::HexRecord(0xC000, {0x12, 0x34, 0x56, 0x78, 0xFF, 0xAB}) +
                           simtest::HexRecord(0, {}, 1));
    // The very same command line has to fail while the server holds the probe and succeed after it
    // has stopped, so the failure here can come from nothing but the probe being taken.
    const simtest::ProgramResult busy = simtest::RunProgram(ZELKON_CLI_PATH, verify, jtag, m_state.path());
    EXPECT_NE(busy.exitCode, 0);
    EXPECT_NE(busy.out.find("The probe is already in use"), std::string::npos) << busy.out;

    EXPECT_EQ(Stop(SIGTERM), 0);
    EXPECT_NE(Sim({"show"}).out.find("CPU: running, PC 0x0C000"), std::string::npos) << "started at Load PC";
    EXPECT_EQ(Dump(0x10C0, 64), calibration) << "segment A kept";
    // This is the check from the other side: a JTAG verify compares the chip with the file and
    // finds what the boot loader wrote.
    const simtest::ProgramResult read = simtest::RunProgram(ZELKON_CLI_PATH, verify, jtag, m_state.path());
    EXPECT_EQ(read.exitCode, 0) << read.out << read.err;
}

TEST_F(BootLoader, RomLoaderOf2xxErasesEverythingOnAWrongPasswordUnlessBslskeySaysNo)
{
    struct Case
    {
        const char* what;
        bool noEraseKey;
    };
    // Both rounds send the same wrong password and get the same answers on the line. Whether the
    // chip was erased shows only when its memory is read after the server has stopped.
    for (const Case& c : {Case{"BSLSKEY blank", false}, Case{"BSLSKEY 0xAA55", true}})
    {
        Sim({"new", "MSP430G2553"});
        Poke(0xC000, {0x12, 0x34});
        Poke(0x1000, {0x56});
        // The key is the word 0xAA55 at 0xFFDE, just below the vectors, so its low byte 0x55 comes
        // first.
        if (c.noEraseKey)
            Poke(0xFFDE, {0x55, 0xAA});
        const Bytes calibration = Dump(0x10C0, 64);
        // If segment A were blank from the start, the checks below could not tell an erased
        // segment from a kept one, so the test stops here.
        ASSERT_NE(calibration, Bytes(64, 0xFF));
        Start();
        const Bytes erased(32, 0xFF);
        // The vectors of a new chip are erased, so 32 zero bytes are a wrong password. The loader
        // acknowledges it all the same, and the refused read is what tells the client that it did
        // not unlock.
        RunRom({
            {"wrong password: acknowledged", rom::BuildCommand(rom::kRxPassword, 0xFFE0, 32, Bytes(32, 0)),
             kRomAck},
            {"still locked", rom::BuildCommand(rom::kTxDataBlock, 0xC000, 2), kRomNak},
        });
        EXPECT_EQ(Stop(SIGINT), 0) << c.what;
        if (c.noEraseKey)
        {
            EXPECT_EQ(Dump(0xC000, 2), (Bytes{0x12, 0x34})) << c.what;
            EXPECT_EQ(Dump(0x10C0, 64), calibration) << c.what;
            // With the key set nothing was erased, so there is nothing to restore and the second
            // session is left out.
            continue;
        }
        EXPECT_EQ(Dump(0xC000, 2), (Bytes{0xFF, 0xFF})) << c.what;
        EXPECT_EQ(Dump(0x1000, 1), Bytes{0xFF}) << c.what;
        EXPECT_EQ(Dump(0x10C0, 64), Bytes(64, 0xFF)) << c.what << ": segment A erased too";
        // The erased vectors are the password now.
        Start();
        // A second session on the same chip. The erase also took the vectors, so 32 bytes of 0xFF
        // are the right password now.
        RunRom(
            {{"erased vectors", rom::BuildCommand(rom::kRxPassword, 0xFFE0, 32, erased), kRomAck},
             {"unlocked", rom::BuildCommand(rom::kTxDataBlock, 0xC000, 2), rom::BuildDataReply({0xFF, 0xFF})},
             // The loader clears LOCKA: the calibration can be put back.
             {"segment A written back", rom::BuildRxDataBlock(0x10C0, calibration), kRomAck},
             {"and read", rom::BuildCommand(rom::kTxDataBlock, 0x10C0, 64),
              rom::BuildDataReply(calibration)}});
        EXPECT_EQ(Stop(SIGTERM), 0) << c.what;
    }
}

TEST_F(BootLoader, RomLoaderOf1xxHasVersionEraseCheckAndKeepsAWrongPasswordHarmless)
{
    Sim({"new", "MSP430F149"});
    Poke(0xF000, {0x12});
    Start();
    Bytes version(16, 0xFF);
    // The id 0xF149 and the version 0x0161, at the same places as in the reply of the 2xx chip,
    // but fetched here with TX version, which needs no password.
    version[0] = 0xF1, version[1] = 0x49, version[10] = 0x01, version[11] = 0x61;
    // The erase check after the mass erase covers 0xF000 bytes from 0x1000, which is everything up
    // to 0xFFFF, information memory included. Then two zero bytes are written at 0x1080, so that
    // erasing the segment at 0x1000 is answered with a NAK although that segment itself is blank.
    // The last two rows read these zeros again after a main erase to show that it spared them.
    RunRom({
        {"TX version", rom::BuildCommand(rom::kTxVersion, 0, 0), rom::BuildDataReply(version)},
        {"wrong password", rom::BuildCommand(rom::kRxPassword, 0xFFE0, 32, Bytes(32, 0)), kRomAck},
        {"erase check before the password", rom::BuildCommand(rom::kEraseCheck, 0xF000, 0x200), kRomNak},
        {"the password", rom::BuildCommand(rom::kRxPassword, 0xFFE0, 32, Bytes(32, 0xFF)), kRomAck},
        {"kept by the wrong password", rom::BuildCommand(rom::kTxDataBlock, 0xF000, 2),
         rom::BuildDataReply({0x12, 0xFF})},
        {"erase check: not blank", rom::BuildCommand(rom::kEraseCheck, 0xF000, 0x200), kRomNak},
        {"erase check: blank", rom::BuildCommand(rom::kEraseCheck, 0xF200, 0x200), kRomAck},
        {"mass erase", rom::BuildCommand(rom::kMassErase, 0xF000, rom::kMassEraseKey), kRomAck},
        {"erase check after it", rom::BuildCommand(rom::kEraseCheck, 0x1000, 0xF000), kRomAck},
        {"write information memory", rom::BuildRxDataBlock(0x1080, {0x00, 0x00}), kRomAck},
        // 1.6x checks all of the information memory after a segment erase there.
        {"erase the other info segment", rom::BuildCommand(rom::kEraseSegment, 0x1000, rom::kEraseSegmentKey),
         kRomNak},
        {"main erase", rom::BuildCommand(rom::kEraseSegment, 0xF000, rom::kEraseMainKey), kRomAck},
        {"main erase keeps info", rom::BuildCommand(rom::kTxDataBlock, 0x1080, 2),
         rom::BuildDataReply({0, 0})},
    });
}

TEST_F(BootLoader, RomLoaderSendsWholeWordsMarksAFailedEraseCheckAndLeavesByTheWatchdog)
{
    Sim({"new", "MSP430F149"});
    // The pokes set up one row each: four bytes to read back, a single byte at 0xF105 that is not
    // blank, and the reset vector 0xF000, stored low byte first.
    Poke(0xF000, {0x12, 0x34, 0x56, 0x78});
    Poke(0xF105, {0x00});
    Poke(0xFFFE, {0x00, 0xF0});
    Start();
    // The password is read from the chip because the reset vector has changed its last two bytes;
    // 32 times 0xFF would be wrong here. A read of 3 bytes returns 4. The last row writes the word
    // 0x5A08 to 0x0120, the watchdog control register, whose high byte has to be 0x5A; this starts
    // the watchdog, and its reset ends the loader.
    RunRom({
        {"the password", rom::BuildCommand(rom::kRxPassword, 0xFFE0, 32, Dump(0xFFE0, 32)), kRomAck},
        {"an odd length is answered in whole words", rom::BuildCommand(rom::kTxDataBlock, 0xF000, 3),
         rom::BuildDataReply({0x12, 0x34, 0x56, 0x78})},
        {"erase check: not blank", rom::BuildCommand(rom::kEraseCheck, 0xF100, 0x100), kRomNak},
        {"the watchdog's reset", rom::BuildRxDataBlock(0x0120, {0x08, 0x5A}), kRomAck},
    });
    EXPECT_EQ(Stop(SIGTERM), 0);
    // The first address that is not blank, plus one, where the F14x keeps it.
    EXPECT_EQ(Dump(0x021E, 2), (Bytes{0x06, 0xF1}));
    EXPECT_NE(Sim({"show"}).out.find("CPU: running, PC 0x0F000"), std::string::npos) << "started at the reset vector";
}

TEST_F(BootLoader, UartLoaderOfA5xxChip)
{
    Sim({"new", "MSP430F5529"});
    // The vectors are made different from 0xFF, so that the erased password can work only after
    // the wrong one has erased the code memory and the vectors with it.
    Poke(0xFFE0, Ramp(32, 0x40));
    // One marker byte for each area: code, an information segment, and segment A, which has a lock
    // of its own. The rows below read them back to see which erase reached which area.
    Poke(0x4400, {0x12});
    Poke(0x1900, {0x34});
    Poke(0x1980, {0x56});  // information segment A
    Start();
    Bytes brokenCrc = u::BuildCommand(u::kTxBslVersion);
    brokenCrc.back() ^= 0x01;
    // 300 bytes do not fit into one packet in either direction. A write needs 4 bytes of the 260
    // byte buffer for command and address, so 250 and 50 bytes are sent, the second part to
    // 0x46FA. A read reply needs one byte for its code, so it comes as 259 and 41 bytes.
    const Bytes block = Ramp(300, 0);
    // Faults in the packet itself are answered with a bare error byte, faults in the command with
    // an ACK and a message. Two bytes that are no header get two error bytes, one for each.
    // Erasing the locked segment A reports success, so the read after it is what shows that
    // nothing happened; the same erase works once the lock is toggled. Rows from the accepted
    // change to 115200 baud up to load PC run at that rate.
    Run5xx({
        {"TX BSL version is protected", u::BuildCommand(u::kTxBslVersion), Message(u::kLocked)},
        {"TX buffer size", u::BuildCommand(u::kTxBufferSize), Data({0x04, 0x01})},
        {"read before the password", u::BuildAddressLength(u::kTxDataBlock, 0x4400, 1), Message(u::kLocked)},
        {"CRC check before the password", u::BuildAddressLength(u::kCrcCheck, 0x4400, 1),
         Message(u::kLocked)},
        // The loader looks at its lock per byte: nothing to take in, no refusal.
        {"locked, the CRC of nothing", u::BuildAddressLength(u::kCrcCheck, 0x4400, 0), Data({0xFF, 0xFF})},
        {"wrong password", u::BuildCommand(u::kRxPassword, Bytes(32, 0)), Message(u::kPasswordError)},
        {"erased vectors", u::BuildCommand(u::kRxPassword, Bytes(32, 0xFF)),
         Message(u::kOperationSuccessful)},
        {"code erased", u::BuildAddressLength(u::kTxDataBlock, 0x4400, 1), Data({0xFF})},
        {"information kept", u::BuildAddressLength(u::kTxDataBlock, 0x1900, 1), Data({0x34})},
        {"TX BSL version", u::BuildCommand(u::kTxBslVersion), Data({0x00, 0x07, 0x08, 0x04})},
        {"id at 0x1A04", u::BuildAddressLength(u::kTxDataBlock, 0x1A04, 2), Data({0x55, 0x29})},
        {"write", u::BuildAddressed(u::kRxDataBlock, 0x4400, {0x12, 0x34}), Message(u::kOperationSuccessful)},
        {"a 0 bit does not turn 1", u::BuildAddressed(u::kRxDataBlock, 0x4400, {0xFF}),
         Message(u::kWriteCheckFailed)},
        {"read back", u::BuildAddressLength(u::kTxDataBlock, 0x4400, 3), Data({0x12, 0x34, 0xFF})},
        {"CRC check", u::BuildAddressLength(u::kCrcCheck, 0x4400, 3), Crc({0x12, 0x34, 0xFF})},
        {"write a block",
         u::BuildAddressed(u::kRxDataBlock, 0x4600, Bytes(block.begin(), block.begin() + 250)),
         Message(u::kOperationSuccessful)},
        {"and the rest",
         u::BuildAddressed(u::kRxDataBlock, 0x4600 + 250, Bytes(block.begin() + 250, block.end())),
         Message(u::kOperationSuccessful)},
        {"a long read comes in packets of a buffer less one",
         u::BuildAddressLength(u::kTxDataBlock, 0x4600, 300),
         Data(Bytes(block.begin(), block.begin() + 259)) +
             u::BuildDataReply(Bytes(block.begin() + 259, block.end()))},
        {"segment A locked", u::BuildAddressed(u::kEraseSegment, 0x1980), Message(u::kOperationSuccessful)},
        {"not erased", u::BuildAddressLength(u::kTxDataBlock, 0x1980, 1), Data({0x56})},
        {"toggle info A lock", u::BuildCommand(u::kToggleInfoLock), Message(u::kOperationSuccessful)},
        {"segment A unlocked", u::BuildAddressed(u::kEraseSegment, 0x1980), Message(u::kOperationSuccessful)},
        {"erased", u::BuildAddressLength(u::kTxDataBlock, 0x1980, 1), Data({0xFF})},
        {"unknown command", u::BuildCommand(0x1C), Message(u::kUnknownCommand)},
        {"unknown baud rate", u::BuildCommand(u::kChangeBaudRate, {0x09}), {u::kUnknownBaudRate}},
        {"115200 baud", u::BuildCommand(u::kChangeBaudRate, {u::kBaud115200}), {u::kAck}},
        {"broken CRC", brokenCrc, {u::kChecksumIncorrect}},
        {"no header", {0x12, 0x34}, {u::kHeaderIncorrect, u::kHeaderIncorrect}},
        {"size zero", {0x80, 0x00, 0x00}, {u::kPacketSizeZero}},
        {"size beyond the buffer", {0x80, 0x05, 0x01}, {u::kPacketSizeTooBig}},
        {"mass erase", u::BuildCommand(u::kMassErase), Message(u::kOperationSuccessful)},
        {"code erased", u::BuildAddressLength(u::kTxDataBlock, 0x4400, 2), Data({0xFF, 0xFF})},
        {"information kept", u::BuildAddressLength(u::kTxDataBlock, 0x1900, 1), Data({0x34})},
        {"load PC: no reply", u::BuildAddressed(u::kLoadPc, 0x4400), {u::kAck}},
        {"entered again: locked", u::BuildCommand(u::kTxBslVersion), Message(u::kLocked)},
    });
}

TEST_F(BootLoader, UartLoaderOfAnFramChipErasesItselfOnAWrongPassword)
{
    Sim({"new", "MSP430FR2433"});
    // With these vectors the default password is wrong at first and right after the erase, so the
    // table can send the same 32 bytes twice and expect two different answers.
    Poke(0xFFE0, Ramp(32, 0x40));
    Poke(0xC400, {0x12});
    Poke(0x1800, {0x34});
    Start();
    const Bytes erased(32, 0xFF);
    // After the wrong password the expected answer is the ACK alone, and the lock is back because
    // the chip was reset. The write of 0xFF over 0x00 succeeds here, where the flash chip above
    // reports a failed check. The mass erase does answer before the reset, so the last read finds
    // the loader locked again.
    Run5xx({
        // The part erases itself, resets and answers nothing past the ACK.
        {"the default password", u::BuildCommand(u::kRxPassword, erased), {u::kAck}},
        {"reset: locked", u::BuildCommand(u::kTxBslVersion), Message(u::kLocked)},
        {"the default password again", u::BuildCommand(u::kRxPassword, erased),
         Message(u::kOperationSuccessful)},
        {"code erased", u::BuildAddressLength(u::kTxDataBlock, 0xC400, 1), Data({0xFF})},
        {"TX BSL version", u::BuildCommand(u::kTxBslVersion), Data({0x00, 0x08, 0x30, 0x70})},
        {"write", u::BuildAddressed(u::kRxDataBlock, 0xC400, {0x00, 0x34}), Message(u::kOperationSuccessful)},
        {"FRAM takes 1 bits without an erase", u::BuildAddressed(u::kRxDataBlock, 0xC400, {0xFF}),
         Message(u::kOperationSuccessful)},
        {"read back", u::BuildAddressLength(u::kTxDataBlock, 0xC400, 2), Data({0xFF, 0x34})},
        {"CRC check", u::BuildAddressLength(u::kCrcCheck, 0xC400, 2), Crc({0xFF, 0x34})},
        {"no segments", u::BuildAddressed(u::kEraseSegment, 0xC400), Message(u::kUnknownCommand)},
        {"mass erase", u::BuildCommand(u::kMassErase), Message(u::kOperationSuccessful)},
        {"reset: locked", u::BuildAddressLength(u::kTxDataBlock, 0xC400, 2), Message(u::kLocked)},
    });
    EXPECT_EQ(Stop(SIGTERM), 0);
    // The loader refused the last read, so the effect of the mass erase is checked here, from
    // outside and with the server stopped.
    EXPECT_EQ(Dump(0xC400, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(Dump(0x1800, 1), Bytes{0xFF});
}

// The FRAM generations differ in mass erase: silent and code only on
// FR5xx/FR6xx, answered and with the information memory on FR23xx..FR26xx,
// not a command on FR4xx/FR2xx small parts.
TEST_F(BootLoader, FramMassEraseDiffersByGeneration)
{
    // The field erased means the code memory and also decides whether the chip has been reset,
    // infoErased means the information memory; the two differ for the FR5969.
    struct Case
    {
        const char* model;
        int32_t code;
        Bytes answer;
        bool erased;
        bool infoErased;
    };
    const Case cases[] = {
        {"MSP430FR5969", 0x4400, {u::kAck}, true, false},
        {"MSP430FR2355", 0x8000, Message(u::kOperationSuccessful), true, true},
        {"MSP430FR4133", 0xC400, Message(u::kUnknownCommand), false, false},
    };
    for (const Case& c : cases)
    {
        Sim({"new", c.model});
        Poke(c.code, {0x12});
        Poke(0x1800, {0x34});
        Start();
        // The reply to the read that follows the mass erase. Where the command is unknown, nothing
        // is erased and no reset takes place, so the session is still unlocked and the byte 0x12
        // comes back.
        const Bytes after = c.erased ? Message(u::kLocked) : Data({0x12});
        // No vectors were poked on this new chip, so 32 times 0xFF is the right password at once
        // and does not set off the erase.
        Run5xx({
            {"the password", u::BuildCommand(u::kRxPassword, Bytes(32, 0xFF)),
             Message(u::kOperationSuccessful)},
            {"mass erase", u::BuildCommand(u::kMassErase), c.answer},
            // After an erase the chip reset: locked again.
            {"then", u::BuildAddressLength(u::kTxDataBlock, static_cast<uint32_t>(c.code), 1), after},
        });
        EXPECT_EQ(Stop(SIGTERM), 0) << c.model;
        // The cast is needed: the conditional gives an int that is not a constant, and braces do
        // not allow it to be narrowed to a byte.
        EXPECT_EQ(Dump(c.code, 1), Bytes{uint8_t(c.erased ? 0xFF : 0x12)}) << c.model;
        EXPECT_EQ(Dump(0x1800, 1), Bytes{uint8_t(c.infoErased ? 0xFF : 0x34)}) << c.model;
    }
}

TEST_F(BootLoader, HearsTheHostOnlyAtTheRateItWasChangedTo)
{
    // This test sets the client's rate by hand and does not use RunRom, which would follow the
    // loader and hide the moments when the two sides differ.
    Sim({"new", "MSP430F149"});
    Sim({"set", "trace=traffic"});
    Start();
    // Too early: the host is faster than the loader before the change.
    SetRate(B38400);
    EXPECT_EQ(HexText(Exchange({rom::kSync}, 1, 1)), "") << "a SYNC the loader cannot hear";
    SetRate(B9600);
    // Rate code 2 stands for 38400. The ACK still has to arrive at 9600, and the loader switches
    // after it, so the SYNC sent next at the old rate gets no answer.
    EXPECT_EQ(HexText(RomCommand(rom::BuildCommand(rom::kChangeBaud, 0x87E0, 2))), "90") << "answered at 9600";
    EXPECT_EQ(HexText(Exchange({rom::kSync}, 1, 1)), "") << "the host stayed at 9600";
    SetRate(B38400);
    EXPECT_EQ(HexText(Exchange({rom::kSync}, 1)), "90");
    EXPECT_EQ(Stop(SIGTERM), 0);
    // 4 SYNCs and the frame's 10 bytes to the loader; 3 answers back.
    const std::string shown = Sim({"show"}).out;
    // The count from the comment above: one SYNC too fast, one before the frame, one too slow and
    // one at the new rate, plus 10 bytes of frame, make 14. The two SYNCs that got no answer are
    // counted as well. The answers are those to the SYNC before the frame, to the frame and to the
    // last SYNC.
    EXPECT_NE(shown.find("boot loader line: 14 bytes to the loader, 3 bytes from it"), std::string::npos) << shown;
}

TEST_F(BootLoader, RefusesWithoutAChipOrWhileTheProbeIsInUse)
{
    // Nothing has been created at this point, so the program has to give up with an error and
    // print nothing on its standard output, where a caller might look for the port.
    const simtest::ProgramResult none = simtest::RunProgram(MSP430SIM_PATH, {"bsl"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("there is no chip yet"), std::string::npos) << none.err;
    EXPECT_EQ(none.out, "");

    Sim({"new", "MSP430G2553"});
    Start();
    // The first server holds the probe. A second one has to end by itself with exit code 1,
    // because RunProgram is followed directly by the checks of its result.
    const simtest::ProgramResult second = simtest::RunProgram(MSP430SIM_PATH, {"bsl"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.err.find("is in use by another program"), std::string::npos) << second.err;

    // No new chip is put under it (its memory may change), and show names it.
    const std::string path = m_server->path();
    const simtest::ProgramResult refused = simtest::RunProgram(MSP430SIM_PATH, {"new", "MSP430FR2433"});
    EXPECT_EQ(refused.exitCode, 1);
    // The process number between the two parts differs from run to run, so the message is searched
    // for in two pieces around it.
    EXPECT_NE(refused.err.find("the boot loader on " + path + " (msp430sim bsl, process "), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find(") serves this probe's chip: stop it (Ctrl+C in its terminal) before a new chip"),
              std::string::npos)
        << refused.err;
    // A poke is allowed while the chip is being served; it is replacing the chip that is refused.
    // The model shown next has to be the old one, as the refused command must not have changed
    // anything.
    EXPECT_EQ(simtest::RunProgram(MSP430SIM_PATH, {"poke", "0xC000", "12"}).exitCode, 0);
    const simtest::ProgramResult shown = simtest::RunProgram(MSP430SIM_PATH, {"show"});
    EXPECT_NE(shown.out.find("model: MSP430G2553\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("connection: boot loader on " + path + " (msp430sim bsl, process "), std::string::npos)
        << shown.out;
    EXPECT_EQ(Stop(SIGTERM), 0);
    // Here npos is the wanted result: once the server has stopped, show names no connection to a
    // boot loader.
    EXPECT_EQ(simtest::RunProgram(MSP430SIM_PATH, {"show"}).out.find("connection: boot loader"), std::string::npos);
    // The same command that was refused above goes through now, so the refusal was due to the
    // running server and not to the model.
    EXPECT_EQ(simtest::RunProgram(MSP430SIM_PATH, {"new", "MSP430FR2433"}).exitCode, 0);
}

}  // namespace
