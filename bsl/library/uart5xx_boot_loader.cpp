// The boot loader of the 5xx/6xx and FRAM families (UART): one packet per
// command, a one-byte answer to each, and a reply packet for most.

#include <algorithm>
#include <cstdio>

#include "boot_loaders.h"
#include "uart5xx_protocol.h"

namespace bsl {

namespace {

namespace u = uart5xx;

// The loader's buffer holds 260 bytes of core: a command, three address
// bytes and 256 bytes of data.
constexpr int32_t kBlock = 256;
// The password's reply: after a wrong one the flash loaders erase first,
// and an FRAM loader resets without a reply; the vendor's script waits 2 s
// for that.
constexpr int kPasswordReplyMs = 5000;
// Bytes per CRC check command.
constexpr uint32_t kCrcPart = 0x8000;

class Uart5xxBootLoader : public BootLoader
{
public:
    using BootLoader::BootLoader;

    bool IsRom() const override { return false; }
    int32_t BlockSize() const override { return kBlock; }

    std::vector<uint32_t> Rates() const override { return {115200, 57600, 38400, 19200}; }

    bool ChangeRate(uint32_t nBaud, int, bool bConfirm) override
    {
        const uint8_t nCode = nBaud == 115200  ? u::kBaud115200
                              : nBaud == 57600 ? u::kBaud57600
                              : nBaud == 38400 ? u::kBaud38400
                              : nBaud == 19200 ? u::kBaud19200
                                               : u::kBaud9600;
        const std::string strRate = std::to_string(nBaud) + " baud";
        if (!Exchange(u::BuildCommand(u::kChangeBaudRate, {nCode}), nullptr, "change baud rate to " + strRate,
                      kAnswerTimeoutMs, false, 1))
            return false;
        if (!m_port.SetSpeed(nBaud))
            return Fail(Fault::Line, m_port.Error());
        if (!bConfirm)
            return true;
        // Any reply at the new rate confirms it; TX BSL version has one
        // even while the loader is locked.
        u::ReplyCore reply;
        return Exchange(u::BuildCommand(u::kTxBslVersion), &reply, "TX BSL version at " + strRate,
                        kAnswerTimeoutMs, false, 1);
    }

    bool Restarted() const override { return m_bRestarted; }

    std::string WrongPasswordErases() const override { return "its code memory (some FRAM parts all of it)"; }

    PasswordResult SendPassword(const Bytes& password) override
    {
        m_bRestarted = false;
        u::ReplyCore reply;
        // The reply to a wrong password comes after the erase it starts; an
        // FRAM loader resets instead and sends none.
        if (!Exchange(u::BuildCommand(u::kRxPassword, password), &reply, "RX password", kPasswordReplyMs, true))
        {
            // An FRAM loader takes a wrong password, erases the chip and
            // resets it without a reply.
            m_bRestarted = m_bAcked && LastFault() == Fault::NoAnswer;
            return m_bRestarted ? PasswordResult::Wrong : PasswordResult::Failed;
        }
        if (reply.kind == u::ReplyCore::Kind::Message && reply.nMessage == u::kOperationSuccessful)
            return PasswordResult::Accepted;
        if (reply.kind == u::ReplyCore::Kind::Message && reply.nMessage == u::kPasswordError)
            return PasswordResult::Wrong;
        Refusal(reply, "RX password");
        return PasswordResult::Failed;
    }

    bool Read(uint32_t nAddress, uint16_t nCount, Bytes& out) override
    {
        u::ReplyCore reply;
        char at[16];
        std::snprintf(at, sizeof at, "0x%05X", nAddress);
        const std::string strWhat = std::string("TX data block at ") + at;
        if (!Exchange(u::BuildAddressLength(u::kTxDataBlock, nAddress, nCount), &reply, strWhat))
            return false;
        if (reply.kind != u::ReplyCore::Kind::Data)
            return Refusal(reply, strWhat);
        if (reply.data.size() != nCount)
            return Fail(Fault::Garbled, "the boot loader sent " + std::to_string(reply.data.size()) +
                                            " bytes for " + std::to_string(nCount));
        out = std::move(reply.data);
        return true;
    }

    bool Write(uint32_t nAddress, const Bytes& data) override
    {
        char at[16];
        std::snprintf(at, sizeof at, "0x%05X", nAddress);
        return Simple(u::BuildAddressed(u::kRxDataBlock, nAddress, data), std::string("RX data block at ") + at);
    }

    bool MassErase() override
    {
        return Simple(u::BuildCommand(u::kMassErase), "mass erase", kEraseTimeoutMs);
    }
    bool EraseMain(uint32_t) override { return MassErase(); }

    bool EraseSegment(uint32_t nAddress) override
    {
        return Simple(u::BuildAddressed(u::kEraseSegment, nAddress), "erase segment");
    }

    bool ToggleInfoALock() override
    {
        return Simple(u::BuildCommand(u::kToggleInfoLock), "toggle info lock");
    }

    bool LoadPc(uint32_t nAddress) override
    {
        return Exchange(u::BuildAddressed(u::kLoadPc, nAddress), nullptr, "load PC");
    }

    bool Matches(uint32_t nAddress, const uint8_t* pBytes, uint32_t nCount, bool& bSame) override
    {
        // The loader's CRC of each part against the CRC of the same bytes
        // here: two bytes cross the line instead of the part. The length
        // field is 16 bits wide.
        bSame = true;
        m_firstDifference.reset();
        for (uint32_t nDone = 0; nDone < nCount && bSame; nDone += kCrcPart)
        {
            const uint32_t n = std::min(kCrcPart, nCount - nDone);
            bool bUnknown = false;
            if (!CrcMatches(nAddress + nDone, pBytes + nDone, n, bSame, bUnknown))
                return false;
            // A loader built without the CRC command.
            if (bUnknown)
                return BootLoader::Matches(nAddress, pBytes, nCount, bSame);
            if (!bSame)
                return Narrow(nAddress + nDone, pBytes + nDone, n);
        }
        return true;
    }

    // A part whose CRC differs: halved by CRC until a read of one block
    // names its first differing byte.
    bool Narrow(uint32_t nAddress, const uint8_t* pBytes, uint32_t nCount)
    {
        while (nCount > static_cast<uint32_t>(kBlock))
        {
            const uint32_t nHalf = (nCount / 2) & ~1u;
            bool bSame = false, bUnknown = false;
            if (!CrcMatches(nAddress, pBytes, nHalf, bSame, bUnknown))
                return false;
            if (bSame)
            {
                nAddress += nHalf;
                pBytes += nHalf;
                nCount -= nHalf;
            }
            else
                nCount = nHalf;
        }
        return FindDifference(nAddress, pBytes, nCount);
    }

    bool CrcMatches(uint32_t nAddress, const uint8_t* pBytes, uint32_t nCount, bool& bSame, bool& bUnknown)
    {
        u::ReplyCore reply;
        if (!Exchange(u::BuildAddressLength(u::kCrcCheck, nAddress, static_cast<uint16_t>(nCount)), &reply,
                      "CRC check"))
            return false;
        bUnknown = reply.kind == u::ReplyCore::Kind::Message && reply.nMessage == u::kUnknownCommand;
        if (bUnknown)
            return true;
        if (reply.kind != u::ReplyCore::Kind::Data || reply.data.size() != 2)
            return Refusal(reply, "CRC check");
        bSame = static_cast<uint16_t>(reply.data[0] | reply.data[1] << 8) == u::Crc16(pBytes, nCount);
        return true;
    }

    // The rest of a TX BSL version packet whose header byte the detection
    // sent already: any answer of this protocol says the loader is here.
    bool AnswersRestOfPacket()
    {
        const Bytes packet = u::BuildCommand(u::kTxBslVersion);
        u::ReplyCore reply;
        return Exchange(Bytes(packet.begin() + 1, packet.end()), &reply, "TX BSL version", kAnswerTimeoutMs,
                        false, 1);
    }

private:
    enum class Try
    {
        Answered,
        Garbled,
        Silent,
        Line,
    };

    // The packet, its one-byte answer and (when reply is given) the reply;
    // on a noisy line again, nAttempts times at most. bSilenceAnswers: no
    // reply after the ACK is an answer in itself (an FRAM loader's reset
    // after a wrong password), not a line to try again.
    bool Exchange(const Bytes& packet, u::ReplyCore* reply, const std::string& strWhat,
                  int nTimeoutMs = kAnswerTimeoutMs, bool bSilenceAnswers = false, int nAttempts = kAttempts)
    {
        Try result = Try::Silent;
        std::string strWhy;
        for (int nAttempt = 1; nAttempt <= nAttempts; ++nAttempt)
        {
            if (nAttempt > 1)
                Resync(m_port);
            Clear();
            result = Attempt(packet, reply, nTimeoutMs, strWhy);
            if (result == Try::Line)
                return Fail(Fault::Line, m_port.Error());
            if (result == Try::Answered)
                return true;
            if (result == Try::Silent && m_bAcked && bSilenceAnswers)
                break;
        }
        const std::string strText = strWhat + ": sent " + ByteList(packet) +
                                    (nAttempts > 1 ? " " + std::to_string(nAttempts) + " times" : std::string()) +
                                    "; the last time " + strWhy;
        return Fail(result == Try::Silent ? Fault::NoAnswer : Fault::Garbled, strText);
    }

    Try Attempt(const Bytes& packet, u::ReplyCore* reply, int nTimeoutMs, std::string& strWhy)
    {
        m_bAcked = false;
        m_nFirstByte = -1;
        m_port.DropInput();
        if (!m_port.Write(packet))
            return Try::Line;
        Bytes got;
        uint8_t nByte = 0;
        // The one-byte answer; stray bytes before it are skipped.
        for (;;)
        {
            if (!m_port.ReadByte(nByte, kAnswerTimeoutMs))
            {
                if (!m_port.Error().empty())
                    return Try::Line;
                strWhy = got.empty() ? "nothing came back within " + std::to_string(kAnswerTimeoutMs / 1000) + " s"
                                     : "came back " + ByteList(got) + " and no answer byte";
                return got.empty() ? Try::Silent : Try::Garbled;
            }
            if (got.empty())
                m_nFirstByte = nByte;
            if (nByte == u::kAck)
                break;
            got.push_back(nByte);
            if (nByte >= 0x51 && nByte <= 0x56)
            {
                strWhy = std::string("the boot loader took the packet as ") + u::DescribeAnswer(nByte);
                return Try::Garbled;
            }
            if (got.size() > kStrayBytes)
            {
                strWhy = "came back " + ByteList(got) + ", no answer of the protocol";
                return Try::Garbled;
            }
        }
        m_bAcked = true;
        if (reply == nullptr)
            return Try::Answered;
        u::PacketParser parser(0x10000);
        got.clear();
        size_t nStray = 0;
        for (;;)
        {
            if (!m_port.ReadByte(nByte, nTimeoutMs))
            {
                if (!m_port.Error().empty())
                    return Try::Line;
                strWhy = got.empty() ? "the ACK came, then nothing within " + std::to_string(nTimeoutMs / 1000) + " s"
                                     : "the ACK came, then " + ByteList(got, 16) + " and nothing more";
                return Try::Silent;
            }
            got.push_back(nByte);
            // Noise before the reply's header.
            if (!parser.InPacket() && nByte != u::kHeader && ++nStray <= kStrayBytes)
                continue;
            const u::PacketParser::Event event = parser.Feed(nByte);
            if (event == u::PacketParser::Event::Error)
            {
                strWhy = "the ACK came, then " + ByteList(got, 16) + ": " + u::Describe(parser.Error());
                return Try::Garbled;
            }
            if (event == u::PacketParser::Event::Packet)
            {
                *reply = u::SplitReply(parser.Core());
                return Try::Answered;
            }
        }
    }

    bool Simple(const Bytes& packet, const std::string& strWhat, int nTimeoutMs = kAnswerTimeoutMs)
    {
        const char* pszWhat = strWhat.c_str();
        u::ReplyCore reply;
        if (!Exchange(packet, &reply, strWhat, nTimeoutMs))
            return false;
        if (reply.kind == u::ReplyCore::Kind::Message && reply.nMessage == u::kOperationSuccessful)
            return true;
        return Refusal(reply, pszWhat);
    }

    bool Refusal(const u::ReplyCore& reply, const std::string& strWhat)
    {
        if (reply.kind != u::ReplyCore::Kind::Message)
            return Fail(Fault::Garbled, "an unexpected reply to " + strWhat);
        if (reply.nMessage == u::kLocked)
            return Fail(Fault::Locked, "the boot loader refused " + strWhat + ": it is locked");
        return Fail(Fault::Refused,
                    "the boot loader refused " + strWhat + ": " + u::DescribeMessage(reply.nMessage));
    }

    bool m_bAcked = false;  // the last packet was taken (its reply may still be missing)
    int m_nFirstByte = -1;  // the first byte that came back for it
    bool m_bRestarted = false;

public:
    // A ROM loader that answered the detection's SYNC late: its 0x90 came
    // in place of the packet's answer.
    bool RomAnsweredLate() const { return m_nFirstByte == 0x90; }
};

}  // namespace

std::unique_ptr<BootLoader> MakeUart5xxBootLoader(SerialPort& port)
{
    return std::make_unique<Uart5xxBootLoader>(port);
}

bool AnswersAs5xx(BootLoader& loader)
{
    return static_cast<Uart5xxBootLoader&>(loader).AnswersRestOfPacket();
}

bool RomAnsweredLate(const BootLoader& loader)
{
    return static_cast<const Uart5xxBootLoader&>(loader).RomAnsweredLate();
}

}  // namespace bsl
