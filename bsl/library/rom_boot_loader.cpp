// The ROM boot loader of the 1xx/2xx/4xx families: SYNC before every
// command, one frame per command, a one-byte answer or a data frame.

#include <algorithm>

#include "boot_loaders.h"
#include "bsl_target_places.h"
#include "rom_protocol.h"

namespace bsl {

namespace {

// A read fits one data frame: 250 bytes at most, taken even; 240 keeps
// a read widened to whole words inside it.
constexpr int32_t kRomBlock = 240;
// Erase main: the older loaders leave the flash controller too little time
// for one erase; repeated, the erase time adds up (about 200 ms).
constexpr int kEraseMainRepeats = 12;
// Where the loader's version stands in TX version's 16 bytes.
constexpr size_t kVersionAt = 10;

class RomBootLoader : public BootLoader
{
public:
    RomBootLoader(SerialPort& port, bool bSynced) : BootLoader(port), m_bSynced(bSynced) {}

    bool IsRom() const override { return true; }
    int32_t BlockSize() const override { return kRomBlock; }

    std::string WrongPasswordErases() const override
    {
        // The 1.x loaders stay locked; the 2.x loaders (which have no TX
        // version) erase the chip.
        if (m_nVersion != 0 && m_nVersion < 0x0200)
            return {};
        return "all of its flash, information memory and the factory calibration included";
    }

    PasswordResult SendPassword(const Bytes& password) override
    {
        rom::ReplyParser::Event event;
        if (!Command(rom::BuildCommand(rom::kRxPassword, rom::kPasswordAddress,
                                       static_cast<uint16_t>(password.size()), password),
                     event))
            return PasswordResult::Failed;
        if (event != rom::ReplyParser::Event::Ack)
            return PasswordResult::Wrong;
        // The loader takes every password with ACK; a protected command
        // tells whether it opened.
        if (!Command(rom::BuildCommand(rom::kTxDataBlock, rom::kPasswordAddress, 2), event))
            return PasswordResult::Failed;
        if (event == rom::ReplyParser::Event::Data)
        {
            m_bOpen = true;
            return PasswordResult::Accepted;
        }
        return PasswordResult::Wrong;
    }

    bool Read(uint32_t nAddress, uint16_t nCount, Bytes& out) override
    {
        if (nAddress + nCount > 0x10000)
            return Fail(Fault::Refused, "the ROM boot loader reaches only the first 64 KiB");
        const rom::WordRange range = rom::AlignRead(static_cast<uint16_t>(nAddress), nCount);
        rom::ReplyParser::Event event;
        if (!Command(rom::BuildCommand(rom::kTxDataBlock, range.nAddress, range.nLength), event))
            return false;
        if (event != rom::ReplyParser::Event::Data)
            return Refusal(event, "TX data block");
        const Bytes& data = m_parser.Data();
        if (data.size() < size_t(range.nSkip) + nCount)
            return Fail(Fault::Garbled, "the boot loader sent " + std::to_string(data.size()) +
                                            " bytes for " + std::to_string(range.nLength));
        out.assign(data.begin() + range.nSkip, data.begin() + range.nSkip + nCount);
        return true;
    }

    bool Write(uint32_t nAddress, const Bytes& data) override
    {
        if (nAddress + data.size() > 0x10000)
            return Fail(Fault::Refused, "the ROM boot loader reaches only the first 64 KiB");
        return Simple(rom::BuildRxDataBlock(static_cast<uint16_t>(nAddress), data),
                      ("RX data block at " + detail::Hex(nAddress)).c_str());
    }

    bool MassErase() override
    {
        // Some loaders refuse a mass erase whose address is 0.
        const bool bDone =
            Simple(rom::BuildCommand(rom::kMassErase, 0xFFFE, rom::kMassEraseKey), "mass erase");
        m_bOpen = false;  // the erased chip's password is new
        return bDone;
    }

    bool EraseSegment(uint32_t nAddress) override
    {
        return Simple(
            rom::BuildCommand(rom::kEraseSegment, static_cast<uint16_t>(nAddress), rom::kEraseSegmentKey),
            "erase segment");
    }

    bool EraseMain(uint32_t nAddress) override
    {
        for (int i = 0; i < kEraseMainRepeats; ++i)
            if (!Simple(rom::BuildCommand(rom::kEraseSegment, static_cast<uint16_t>(nAddress),
                                          rom::kEraseMainKey),
                        "erase main memory"))
                return false;
        return true;
    }

    bool LoadPc(uint32_t nAddress) override
    {
        return Simple(rom::BuildCommand(rom::kLoadPc, static_cast<uint16_t>(nAddress), 0), "load PC");
    }

    bool TxVersion(Bytes& out) override
    {
        rom::ReplyParser::Event event;
        if (!Command(rom::BuildCommand(rom::kTxVersion, 0, 0), event))
            return false;
        if (event != rom::ReplyParser::Event::Data || m_parser.Data().size() < rom::kVersionSize)
            return Refusal(event, "TX version");
        out = m_parser.Data();
        m_nVersion = static_cast<uint16_t>(out[kVersionAt] << 8 | out[kVersionAt + 1]);
        return true;
    }

    bool CheckBlank(uint32_t nAddress, uint32_t nCount, bool& bBlank) override
    {
        // The loader's own erase check came with version 1.50 and went with
        // the 2.x loaders; elsewhere the bytes are read and compared.
        if (m_nVersion < 0x0150 || m_nVersion >= 0x0200 || nAddress + nCount > 0x10000)
            return BootLoader::CheckBlank(nAddress, nCount, bBlank);
        bBlank = true;
        for (uint32_t nDone = 0; nDone < nCount && bBlank; nDone += 0x8000)
        {
            // Even lengths only: a word is checked at a time.
            uint32_t n = std::min<uint32_t>(0x8000, nCount - nDone);
            n += n % 2;
            rom::ReplyParser::Event event;
            if (!Command(rom::BuildCommand(rom::kEraseCheck, static_cast<uint16_t>(nAddress + nDone),
                                           static_cast<uint16_t>(n)),
                         event))
                return false;
            if (event == rom::ReplyParser::Event::Nak)
                bBlank = false;
            else if (event != rom::ReplyParser::Event::Ack)
                return Refusal(event, "erase check");
        }
        return true;
    }

private:
    // SYNC, the frame, the answer.
    bool Command(const Bytes& frame, rom::ReplyParser::Event& event)
    {
        Clear();
        m_port.DropInput();
        uint8_t nByte = 0;
        // A SYNC answered already (the detection's) waits for its frame: a
        // second one would be taken as that frame's header.
        if (!m_bSynced)
        {
            if (!m_port.Write({rom::kSync}))
                return Fail(Fault::Line, m_port.Error());
            if (!m_port.ReadByte(nByte, kAnswerTimeoutMs))
                return Silent();
            if (nByte != rom::kAck)
                return Fail(Fault::Garbled, "the boot loader answered SYNC with " + detail::Hex(nByte, 2));
        }
        m_bSynced = false;
        if (!m_port.Write(frame))
            return Fail(Fault::Line, m_port.Error());
        m_parser.Reset();
        for (;;)
        {
            if (!m_port.ReadByte(nByte, kAnswerTimeoutMs))
                return Silent();
            event = m_parser.Feed(nByte);
            if (event == rom::ReplyParser::Event::Error)
                return Fail(Fault::Garbled,
                            std::string("a garbled answer: ") + rom::Describe(m_parser.Error()));
            if (event != rom::ReplyParser::Event::NeedMore)
                return true;
        }
    }

    bool Simple(const Bytes& frame, const char* pszWhat)
    {
        rom::ReplyParser::Event event;
        if (!Command(frame, event))
            return false;
        return event == rom::ReplyParser::Event::Ack || Refusal(event, pszWhat);
    }

    bool Refusal(rom::ReplyParser::Event event, const std::string& strWhat)
    {
        if (event == rom::ReplyParser::Event::Nak && !m_bOpen)
            return Fail(Fault::Locked, "the boot loader refused " + strWhat + ": it is locked");
        if (event == rom::ReplyParser::Event::CommandFailed)
            return Fail(Fault::Refused, "the boot loader could not carry out " + strWhat);
        if (event == rom::ReplyParser::Event::Nak)
            return Fail(Fault::Refused, "the boot loader refused " + strWhat + " (NAK)");
        return Fail(Fault::Garbled, "an unexpected answer to " + strWhat);
    }

    bool Silent()
    {
        if (!m_port.Error().empty())
            return Fail(Fault::Line, m_port.Error());
        return Fail(Fault::NoAnswer, "the boot loader did not answer within " +
                                         std::to_string(kAnswerTimeoutMs / 1000) + " s");
    }

    rom::ReplyParser m_parser;
    bool m_bSynced = false;
    bool m_bOpen = false;
    uint16_t m_nVersion = 0;
};

}  // namespace

std::unique_ptr<BootLoader> MakeRomBootLoader(SerialPort& port, bool bSynced)
{
    return std::make_unique<RomBootLoader>(port, bSynced);
}

}  // namespace bsl
