// The ROM boot loader of the 1xx/2xx/4xx families: SYNC before every
// command, one frame per command, a one-byte answer or a data frame.

#include <algorithm>
#include <cstdio>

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
// How long a SYNC at a new rate may take to be answered.
constexpr int kConfirmMs = 500;
// Where the loader's version stands in TX version's 16 bytes.
constexpr size_t kVersionAt = 10;

class RomBootLoader : public BootLoader
{
public:
    RomBootLoader(SerialPort& port, bool bSynced) : BootLoader(port), m_bSynced(bSynced) {}

    bool IsRom() const override { return true; }
    int32_t BlockSize() const override { return kRomBlock; }

    std::vector<uint32_t> Rates() const override
    {
        // Change baud came with 1.60; the 2.x loaders (no TX version, so
        // no version known) are asked too, and stay at 9600 when they NAK.
        if (m_nVersion != 0 && m_nVersion < 0x0160)
            return {};
        return {38400, 19200};
    }

    bool ChangeRate(uint32_t nBaud, int nFamily, bool bConfirm) override
    {
        // The clock settings (AL AH) of each family for each rate (LL);
        // from other clients, not confirmed by a datasheet.
        struct Clocks
        {
            uint16_t n9600, n19200, n38400;
        };
        static const Clocks kF1 = {0x8580, 0x86E0, 0x87E0}, kF2 = {0x8580, 0x8B00, 0x8C80},
                            kF4 = {0x9800, 0x3845, 0x7845};
        const Clocks& clocks = nFamily == 1 ? kF1 : nFamily == 4 ? kF4 : kF2;
        const uint16_t nCode = nBaud == 38400 ? 2 : nBaud == 19200 ? 1 : 0;
        const uint16_t nSetting = nCode == 2 ? clocks.n38400 : nCode == 1 ? clocks.n19200 : clocks.n9600;
        const std::string strWhat = "change baud to " + std::to_string(nBaud);
        rom::ReplyParser::Event event;
        if (!Command(rom::BuildCommand(rom::kChangeBaud, nSetting, nCode), event, strWhat, kAnswerTimeoutMs, false))
            return false;
        if (event != rom::ReplyParser::Event::Ack)
            return Refusal(event, strWhat);
        // The loader needs about 10 ms before it listens at the new rate.
        uint8_t nByte = 0;
        m_port.ReadByte(nByte, 10);
        if (!m_port.SetSpeed(nBaud))
            return Fail(Fault::Line, m_port.Error());
        if (!bConfirm)
            return true;
        // Any answer to a whole command at the new rate confirms it (TX
        // version, which the 2.x loaders NAK), and leaves the loader idle.
        std::string strWhy;
        const Try result = Attempt(rom::BuildCommand(rom::kTxVersion, 0, 0), event, kConfirmMs, strWhy);
        if (result == Try::Line)
            return Fail(Fault::Line, m_port.Error());
        if (result != Try::Answered)
            return Fail(Fault::NoAnswer, "TX version at " + std::to_string(nBaud) + " baud: " + strWhy);
        return true;
    }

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
        if (!Reach(rom::kPasswordAddress))
            return PasswordResult::Failed;
        rom::ReplyParser::Event event;
        const int nWait = WrongPasswordErases().empty() ? kAnswerTimeoutMs : kEraseTimeoutMs;
        if (!Command(rom::BuildCommand(rom::kRxPassword, rom::kPasswordAddress,
                                       static_cast<uint16_t>(password.size()), password),
                     event, "RX password", nWait))
            return PasswordResult::Failed;
        if (event == rom::ReplyParser::Event::Nak)
            return PasswordResult::Wrong;
        if (event != rom::ReplyParser::Event::Ack)
            return Refusal(event, "RX password"), PasswordResult::Failed;
        // The loader takes every password with ACK; a protected command
        // tells whether it opened.
        const char* pszCheck = "TX data block at 0xFFE0 (the read that tells whether the password opened it)";
        if (!Command(rom::BuildCommand(rom::kTxDataBlock, rom::kPasswordAddress, 2), event, pszCheck))
            return PasswordResult::Failed;
        if (event == rom::ReplyParser::Event::Data)
        {
            m_bOpen = true;
            return PasswordResult::Accepted;
        }
        if (event == rom::ReplyParser::Event::Nak)
            return PasswordResult::Wrong;
        Fail(Fault::Garbled, std::string(pszCheck) + ": the boot loader answered " +
                                 (event == rom::ReplyParser::Event::Ack ? "0x90 (ACK)" : "0x70 (command failed)") +
                                 " in place of the data");
        return PasswordResult::Failed;
    }

    bool Read(uint32_t nAddress, uint16_t nCount, Bytes& out) override
    {
        // A range across a 64 KiB boundary is two reads.
        const uint32_t nEnd = nAddress + nCount;
        if ((nAddress >> 16) != ((nEnd - 1) >> 16) && nCount > 0)
        {
            const uint16_t nFirst = static_cast<uint16_t>(0x10000 - (nAddress & 0xFFFF));
            Bytes rest;
            if (!Read(nAddress, nFirst, out) || !Read(nAddress + nFirst, static_cast<uint16_t>(nCount - nFirst), rest))
                return false;
            out.insert(out.end(), rest.begin(), rest.end());
            return true;
        }
        if (!Reach(nAddress))
            return false;
        const rom::WordRange range = rom::AlignRead(static_cast<uint16_t>(nAddress), nCount);
        rom::ReplyParser::Event event;
        const std::string strWhat = "TX data block at " + detail::Hex(nAddress);
        if (!Command(rom::BuildCommand(rom::kTxDataBlock, range.nAddress, range.nLength), event, strWhat))
            return false;
        if (event != rom::ReplyParser::Event::Data)
            return Refusal(event, strWhat);
        const Bytes& data = m_parser.Data();
        if (data.size() < size_t(range.nSkip) + nCount)
            return Fail(Fault::Garbled, "the boot loader sent " + std::to_string(data.size()) +
                                            " bytes for " + std::to_string(range.nLength));
        out.assign(data.begin() + range.nSkip, data.begin() + range.nSkip + nCount);
        return true;
    }

    bool Write(uint32_t nAddress, const Bytes& data) override
    {
        const uint32_t nEnd = nAddress + static_cast<uint32_t>(data.size());
        if (!data.empty() && (nAddress >> 16) != ((nEnd - 1) >> 16))
        {
            const size_t nFirst = 0x10000 - (nAddress & 0xFFFF);
            return Write(nAddress, Bytes(data.begin(), data.begin() + static_cast<long>(nFirst))) &&
                   Write(nAddress + static_cast<uint32_t>(nFirst), Bytes(data.begin() + static_cast<long>(nFirst), data.end()));
        }
        if (!Reach(nAddress))
            return false;
        return Simple(rom::BuildRxDataBlock(static_cast<uint16_t>(nAddress), data),
                      "RX data block at " + detail::Hex(nAddress));
    }

    bool MassErase() override
    {
        // Some loaders refuse a mass erase whose address is 0.
        if (!Reach(0xFFFE))
            return false;
        const bool bDone =
            Simple(rom::BuildCommand(rom::kMassErase, 0xFFFE, rom::kMassEraseKey), "mass erase", kEraseTimeoutMs);
        m_bOpen = false;  // the erased chip's password is new
        return bDone;
    }

    bool EraseSegment(uint32_t nAddress) override
    {
        if (!Reach(nAddress))
            return false;
        return Simple(
            rom::BuildCommand(rom::kEraseSegment, static_cast<uint16_t>(nAddress), rom::kEraseSegmentKey),
            "erase segment at " + detail::Hex(nAddress), kAnswerTimeoutMs, false);
    }

    bool EraseMain(uint32_t nAddress) override
    {
        if (!Reach(nAddress))
            return false;
        for (int i = 0; i < kEraseMainRepeats; ++i)
            if (!Simple(rom::BuildCommand(rom::kEraseSegment, static_cast<uint16_t>(nAddress),
                                          rom::kEraseMainKey),
                        "erase main memory", kEraseTimeoutMs))
                return false;
        return true;
    }

    bool LoadPc(uint32_t nAddress) override
    {
        if (!Reach(nAddress))
            return false;
        return Simple(rom::BuildCommand(rom::kLoadPc, static_cast<uint16_t>(nAddress), 0), "load PC");
    }

    bool TxVersion(Bytes& out) override
    {
        rom::ReplyParser::Event event;
        if (!Command(rom::BuildCommand(rom::kTxVersion, 0, 0), event, "TX version", kAnswerTimeoutMs, false))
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
        if (!Reach(nAddress))
            return false;
        bBlank = true;
        for (uint32_t nDone = 0; nDone < nCount && bBlank; nDone += 0x8000)
        {
            // Even lengths only: a word is checked at a time.
            uint32_t n = std::min<uint32_t>(0x8000, nCount - nDone);
            n += n % 2;
            rom::ReplyParser::Event event;
            if (!Command(rom::BuildCommand(rom::kEraseCheck, static_cast<uint16_t>(nAddress + nDone),
                                           static_cast<uint16_t>(n)),
                         event, "erase check", kAnswerTimeoutMs, false))
                return false;
            if (event == rom::ReplyParser::Event::Nak)
                bBlank = false;
            else if (event != rom::ReplyParser::Event::Ack)
                return Refusal(event, "erase check");
        }
        return true;
    }

private:
    enum class Try
    {
        Answered,
        Garbled,
        Silent,
        Line,
    };

    // SYNC, the frame, the answer; on a noisy line again, kAttempts times at
    // most. A NAK is taken as the answer only when it comes every time
    // (bRetryNak): the loader also NAKs a frame that reached it damaged.
    bool Command(const Bytes& frame, rom::ReplyParser::Event& event, const std::string& strWhat,
                 int nTimeoutMs = kAnswerTimeoutMs, bool bRetryNak = true)
    {
        Try result = Try::Silent;
        std::string strWhy;
        for (int nAttempt = 1; nAttempt <= kAttempts; ++nAttempt)
        {
            if (nAttempt > 1)
                Resync(m_port);
            Clear();
            result = Attempt(frame, event, nTimeoutMs, strWhy);
            if (result == Try::Line)
                return Fail(Fault::Line, m_port.Error());
            // A locked loader NAKs every protected command.
            if (result == Try::Answered && !(bRetryNak && m_bOpen && event == rom::ReplyParser::Event::Nak &&
                                             nAttempt < kAttempts))
                return true;
        }
        if (result == Try::Answered)
            return true;
        const std::string strText = strWhat + ": sent " + ByteList(frame) + " " + std::to_string(kAttempts) +
                                    " times; the last time " + strWhy;
        return Fail(result == Try::Silent ? Fault::NoAnswer : Fault::Garbled, strText);
    }

    Try Attempt(const Bytes& frame, rom::ReplyParser::Event& event, int nTimeoutMs, std::string& strWhy)
    {
        m_port.DropInput();
        Bytes got;
        uint8_t nByte = 0;
        // A SYNC answered already (the detection's) waits for its frame: a
        // second one would be taken as that frame's header.
        if (!m_bSynced)
        {
            if (!m_port.Write({rom::kSync}))
                return Try::Line;
            // Stray bytes before the answer are skipped.
            for (;;)
            {
                if (!m_port.ReadByte(nByte, kAnswerTimeoutMs))
                {
                    strWhy = "SYNC (0x80) got " + (got.empty() ? std::string("no answer") : ByteList(got)) +
                             " within " + std::to_string(kAnswerTimeoutMs / 1000) + " s";
                    return m_port.Error().empty() ? (got.empty() ? Try::Silent : Try::Garbled) : Try::Line;
                }
                if (nByte == rom::kAck)
                    break;
                got.push_back(nByte);
                if (got.size() > kStrayBytes)
                {
                    strWhy = "SYNC (0x80) got " + ByteList(got) + " and no 0x90";
                    return Try::Garbled;
                }
            }
        }
        m_bSynced = false;
        if (!m_port.Write(frame))
            return Try::Line;
        m_parser.Reset();
        got.clear();
        size_t nStray = 0;
        for (;;)
        {
            if (!m_port.ReadByte(nByte, nTimeoutMs))
            {
                if (!m_port.Error().empty())
                    return Try::Line;
                strWhy = got.empty() ? "nothing came back within " + std::to_string(nTimeoutMs / 1000) + " s"
                                     : "came back " + ByteList(got) + ", then nothing";
                return Try::Silent;
            }
            got.push_back(nByte);
            event = m_parser.Feed(nByte);
            if (event == rom::ReplyParser::Event::Error)
            {
                // A byte before the answer that starts none: noise.
                if (m_parser.Error() == rom::FrameError::UnexpectedByte && ++nStray <= kStrayBytes)
                    continue;
                strWhy = "came back " + ByteList(got, 16) + ": " + rom::Describe(m_parser.Error());
                return Try::Garbled;
            }
            if (event != rom::ReplyParser::Event::NeedMore)
                return Try::Answered;
        }
    }

    bool Simple(const Bytes& frame, const std::string& strWhat, int nTimeoutMs = kAnswerTimeoutMs,
                bool bRetryNak = true)
    {
        rom::ReplyParser::Event event;
        if (!Command(frame, event, strWhat, nTimeoutMs, bRetryNak))
            return false;
        return event == rom::ReplyParser::Event::Ack || Refusal(event, strWhat);
    }

    // Memory above 64 KiB: the loader's memory offset (the address's high
    // word), a command of the 2.12 loaders on.
    bool Reach(uint32_t nAddress)
    {
        const uint16_t nHigh = static_cast<uint16_t>(nAddress >> 16);
        if (nHigh == m_nOffset)
            return true;
        if (m_nVersion != 0 && m_nVersion < 0x0212)
        {
            char version[16];
            std::snprintf(version, sizeof version, "%X.%02X", m_nVersion >> 8, m_nVersion & 0xFF);
            return Fail(Fault::Refused, std::string("the ROM boot loader ") + version +
                                            " has no memory offset command: it reaches only the first 64 KiB");
        }
        const std::string strWhat = "set memory offset " + detail::Hex(nHigh);
        rom::ReplyParser::Event event;
        if (!Command(rom::BuildCommand(rom::kSetMemOffset, nHigh, 0), event, strWhat))
            return false;
        if (event != rom::ReplyParser::Event::Ack)
            return Refusal(event, strWhat);
        m_nOffset = nHigh;
        return true;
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

    rom::ReplyParser m_parser;
    bool m_bSynced = false;
    bool m_bOpen = false;
    uint16_t m_nVersion = 0;
    uint16_t m_nOffset = 0;  // the loader's memory offset (starts at 0)
};

}  // namespace

std::unique_ptr<BootLoader> MakeRomBootLoader(SerialPort& port, bool bSynced)
{
    return std::make_unique<RomBootLoader>(port, bSynced);
}

}  // namespace bsl
