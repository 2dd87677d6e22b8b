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
// Bytes per CRC check command.
constexpr uint32_t kCrcPart = 0x8000;

class Uart5xxBootLoader : public BootLoader
{
public:
    using BootLoader::BootLoader;

    bool IsRom() const override { return false; }
    int32_t BlockSize() const override { return kBlock; }

    std::string WrongPasswordErases() const override { return "its code memory (some FRAM parts all of it)"; }

    PasswordResult SendPassword(const Bytes& password) override
    {
        u::ReplyCore reply;
        if (!Exchange(u::BuildCommand(u::kRxPassword, password), &reply))
        {
            // An FRAM loader takes a wrong password, erases the chip and
            // resets it without a reply.
            return m_bAcked && LastFault() == Fault::NoAnswer ? PasswordResult::Wrong
                                                              : PasswordResult::Failed;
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
        if (!Exchange(u::BuildAddressLength(u::kTxDataBlock, nAddress, nCount), &reply))
            return false;
        if (reply.kind != u::ReplyCore::Kind::Data)
            return Refusal(reply, "TX data block");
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
        return Simple(u::BuildAddressed(u::kRxDataBlock, nAddress, data),
                      (std::string("RX data block at ") + at).c_str());
    }

    bool MassErase() override { return Simple(u::BuildCommand(u::kMassErase), "mass erase"); }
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
        return Exchange(u::BuildAddressed(u::kLoadPc, nAddress), nullptr);
    }

    bool Matches(uint32_t nAddress, const uint8_t* pBytes, uint32_t nCount, bool& bSame) override
    {
        // The loader's CRC of each part against the CRC of the same bytes
        // here: two bytes cross the line instead of the part. The length
        // field is 16 bits wide.
        bSame = true;
        for (uint32_t nDone = 0; nDone < nCount && bSame; nDone += kCrcPart)
        {
            const uint32_t n = std::min(kCrcPart, nCount - nDone);
            u::ReplyCore reply;
            if (!Exchange(u::BuildAddressLength(u::kCrcCheck, nAddress + nDone, static_cast<uint16_t>(n)),
                          &reply))
                return false;
            // A loader built without the CRC command.
            if (reply.kind == u::ReplyCore::Kind::Message && reply.nMessage == u::kUnknownCommand)
                return BootLoader::Matches(nAddress, pBytes, nCount, bSame);
            if (reply.kind != u::ReplyCore::Kind::Data || reply.data.size() != 2)
                return Refusal(reply, "CRC check");
            bSame = static_cast<uint16_t>(reply.data[0] | reply.data[1] << 8) == u::Crc16(pBytes + nDone, n);
        }
        return true;
    }

    // The rest of a TX BSL version packet whose header byte the detection
    // sent already: any answer of this protocol says the loader is here.
    bool AnswersRestOfPacket()
    {
        const Bytes packet = u::BuildCommand(u::kTxBslVersion);
        u::ReplyCore reply;
        return Exchange(Bytes(packet.begin() + 1, packet.end()), &reply);
    }

private:
    // The packet, its one-byte answer and (when reply is given) the reply.
    bool Exchange(const Bytes& packet, u::ReplyCore* reply)
    {
        Clear();
        m_bAcked = false;
        m_port.DropInput();
        if (!m_port.Write(packet))
            return Fail(Fault::Line, m_port.Error());
        uint8_t nByte = 0;
        if (!m_port.ReadByte(nByte, kAnswerTimeoutMs))
            return Silent();
        if (nByte != u::kAck)
            return Fail(Fault::Garbled,
                        std::string("the boot loader took the packet as ") + u::DescribeAnswer(nByte));
        m_bAcked = true;
        if (reply == nullptr)
            return true;
        u::PacketParser parser(0x10000);
        for (;;)
        {
            if (!m_port.ReadByte(nByte, kAnswerTimeoutMs))
                return Silent();
            const u::PacketParser::Event event = parser.Feed(nByte);
            if (event == u::PacketParser::Event::Error)
                return Fail(Fault::Garbled, std::string("a garbled reply: ") + u::Describe(parser.Error()));
            if (event == u::PacketParser::Event::Packet)
            {
                *reply = u::SplitReply(parser.Core());
                return true;
            }
        }
    }

    bool Simple(const Bytes& packet, const char* pszWhat)
    {
        u::ReplyCore reply;
        if (!Exchange(packet, &reply))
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

    bool Silent()
    {
        if (!m_port.Error().empty())
            return Fail(Fault::Line, m_port.Error());
        return Fail(Fault::NoAnswer, "the boot loader did not answer within " +
                                         std::to_string(kAnswerTimeoutMs / 1000) + " s");
    }

    bool m_bAcked = false;  // the last packet was taken (its reply may still be missing)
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

}  // namespace bsl
