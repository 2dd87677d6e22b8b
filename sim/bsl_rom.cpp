// The ROM boot loader of the 1xx/2xx/4xx families: SYNC, one frame, one
// answer. Protected commands need the password first; RX password, mass
// erase, TX version and change baud do not.

#include <stdexcept>

#include "boot_loader.h"
#include "rom_protocol.h"

namespace msp430sim {

namespace {

namespace rom = bsl::rom;

// BSLSKEY: the word below the vectors; 0xAA55 keeps a 2xx chip's memory
// when a wrong password arrives.
constexpr int32_t kBslKeyAddress = 0xFFDE;
constexpr uint16_t kNoEraseKey = 0xAA55;
// The watchdog's control word.
constexpr int64_t kWdtctl = 0x0120;

class rom_boot_loader : public boot_loader
{
public:
    rom_boot_loader(const bsl_model& model, chip_access access) : m_model(model), m_access(std::move(access))
    {
    }

    bsl_bytes receive(uint8_t byte) override
    {
        if (m_left)
            reenter();
        switch (m_parser.Feed(byte))
        {
        case rom::CommandParser::Event::NeedMore: return {};
        case rom::CommandParser::Event::Sync: return {rom::kAck};
        case rom::CommandParser::Event::Error: return {rom::kNak};
        case rom::CommandParser::Event::Frame: break;
        }
        try
        {
            return execute(m_parser.Frame());
        }
        catch (const std::runtime_error&)
        {
            return {rom::kNak};  // the chip could not be had; the server said why
        }
    }

    void pause() override { m_parser.Reset(); }

private:
    // A host that talks after Load PC has brought the chip back into the
    // loader (the entry sequence a pseudo-terminal cannot carry): locked again.
    void reenter()
    {
        m_rate = 9600;
        m_left = false;
        m_unlocked = false;
        m_offset = 0;
        m_parser.Reset();
    }

    bool version_at_least(uint16_t version) const { return m_model.rom_version >= version; }

    int64_t full_address(uint16_t address) const { return (int64_t(m_offset) << 16) | address; }

    bsl_bytes execute(const rom::CommandFrame& frame)
    {
        const bool unprotected = frame.nCommand == rom::kRxPassword || frame.nCommand == rom::kMassErase ||
                                 frame.nCommand == rom::kTxVersion || frame.nCommand == rom::kChangeBaud;
        if (!unprotected && !m_unlocked)
            return {rom::kNak};
        switch (frame.nCommand)
        {
        case rom::kRxPassword: return password(frame.data);
        case rom::kRxDataBlock: return write(full_address(frame.nAddress), frame.data);
        case rom::kTxDataBlock: return read(full_address(frame.nAddress), frame.nLength);
        case rom::kEraseSegment:
        case rom::kMassErase: return erase(full_address(frame.nAddress), frame.nLength);
        case rom::kEraseCheck:
            if (!rom_has_version_commands(m_model.rom_version))
                return {rom::kNak};
            return erase_check(full_address(frame.nAddress), frame.nLength);
        case rom::kTxVersion:
            if (!rom_has_version_commands(m_model.rom_version))
                return {rom::kNak};
            return read(rom::kVersionAddress, rom::kVersionSize);
        case rom::kChangeBaud:
            // The speed code is in the length; the answer goes out at the
            // old rate, the next SYNC is heard at the new one.
            if (!version_at_least(0x0160) || frame.nLength > 2)
                return {rom::kNak};
            m_rate = frame.nLength == 0 ? 9600 : frame.nLength == 1 ? 19200 : 38400;
            return {rom::kAck};
        case rom::kSetMemOffset:
            if (!version_at_least(0x0212))
                return {rom::kNak};
            m_offset = frame.nAddress;
            return {rom::kAck};
        case rom::kLoadPc:
            m_access([&](chip_state& chip) {
                chip.registers[kPc] = static_cast<int32_t>(full_address(frame.nAddress));
                chip.cpu_running = true;
            });
            m_left = true;
            m_rate = 9600;  // the next entry starts the loader at 9600 baud
            return {rom::kAck};
        default: return {rom::kNak};
        }
    }

    bsl_bytes password(const bsl_bytes& given)
    {
        bool right = false;
        m_access([&](chip_state& chip) {
            bsl_bytes vectors(rom::kPasswordSize);
            chip.read(rom::kPasswordAddress, vectors.data(), int64_t(vectors.size()));
            right = given == vectors;
            if (right || m_model.rom_version < 0x0200)
                return;
            // The 2xx loader answers a wrong password by erasing all flash,
            // information memory and segment A included, unless BSLSKEY
            // says not to.
            uint8_t key[2] = {};
            chip.read(kBslKeyAddress, key, 2);
            if ((key[0] | key[1] << 8) != kNoEraseKey)
                chip.erase_memories(true, true, false);
        });
        m_unlocked = right;
        // Right or wrong, the password is acknowledged; a wrong one leaves the loader locked.
        return {rom::kAck};
    }

    // The watchdog exit: a word to WDTCTL that makes the watchdog reset
    // the chip (0x5A08: password, counter cleared, the shortest interval);
    // the chip then starts its program from the reset vector.
    bool watchdog_exit(int64_t address, const bsl_bytes& data)
    {
        if (address != kWdtctl || data.size() != 2 || data[1] != 0x5A || (data[0] & 0x80) != 0)
            return false;
        m_access(start_from_reset_vector);
        m_left = true;
        m_rate = 9600;
        return true;
    }

    bsl_bytes write(int64_t address, const bsl_bytes& data)
    {
        if (watchdog_exit(address, data))
            return {rom::kAck};
        bool written = false;
        m_access([&](chip_state& chip) {
            // The loader clears LOCKA: segment A takes writes like any
            // other, so a host can put back what a mass erase took.
            chip.program(address, data.data(), int64_t(data.size()), false);
            if (chip.trace_traffic)
                chip.traffic_written += data.size();
            bsl_bytes back(data.size());
            written = chip.read(address, back.data(), int64_t(back.size())) && back == data;
        });
        return {written ? rom::kAck : rom::kNak};
    }

    bsl_bytes read(int64_t address, uint16_t length)
    {
        if (length > rom::kMaxFrameData)
            return {rom::kNak};
        // The loader sends whole words: an odd length gets the next byte too.
        bsl_bytes data(length + (length & 1u));
        m_access([&](chip_state& chip) {
            chip.read(address, data.data(), int64_t(data.size()));
            if (chip.trace_traffic)
                chip.traffic_read += length;
        });
        return rom::BuildDataReply(data);
    }

    // The erase key is what the loader writes to the flash controller:
    // one segment, all main memory, or everything (a mass erase, which
    // clears LOCKA and so takes segment A too).
    bsl_bytes erase(int64_t address, uint16_t key)
    {
        if (key != rom::kEraseSegmentKey && key != rom::kEraseMainKey && key != rom::kMassEraseKey)
            return {rom::kNak};
        bool ok = false;
        m_access([&](chip_state& chip) {
            // The erase starts with a dummy write into flash; elsewhere nothing happens.
            if (!chip.is_flash(address, 1))
                return;
            ok = true;
            if (key == rom::kMassEraseKey)
                chip.erase_memories(true, true, false);
            else if (key == rom::kEraseMainKey)
                chip.erase_memories(true, false, true);
            else
            {
                chip.erase_segments(address, 1, false);
                // From 1.60 the loader erase-checks after a segment erase,
                // over all of the information memory when the segment lies
                // there: a NAK while other information segments hold data.
                const chip_layout& l = chip.layout;
                if (version_at_least(0x0160) && m_model.rom_version < 0x0200 && l.info_size > 0 &&
                    address >= l.info_start && address < int64_t(l.info_start) + l.info_size)
                    ok = chip.verify(l.info_start, nullptr, l.info_size);
            }
        });
        return {ok ? rom::kAck : rom::kNak};
    }

    bsl_bytes erase_check(int64_t address, uint16_t length)
    {
        bool blank = false;
        m_access([&](chip_state& chip) {
            blank = chip.verify(address, nullptr, length);
            if (blank)
                return;
            // A NAK leaves the first address that is not blank, plus one,
            // in RAM (0x021E on the F14x, 0x0200 elsewhere).
            bsl_bytes bytes(length);
            chip.read(address, bytes.data(), length);
            int64_t first = address;
            for (size_t i = 0; i < bytes.size() && bytes[i] == 0xFF; ++i)
                ++first;
            const uint16_t marker = static_cast<uint16_t>(first + 1);
            const uint8_t word[2] = {static_cast<uint8_t>(marker), static_cast<uint8_t>(marker >> 8)};
            const bool f14x = chip.layout.model.rfind("MSP430F14", 0) == 0;
            chip.program(f14x ? 0x021E : 0x0200, word, 2);
        });
        return {blank ? rom::kAck : rom::kNak};
    }

    bsl_model m_model;
    chip_access m_access;
    rom::CommandParser m_parser;
    bool m_unlocked = false;
    bool m_left = false;  // Load PC: the chip runs its application
    uint16_t m_offset = 0;
};

}  // namespace

std::unique_ptr<boot_loader> make_rom_boot_loader(const bsl_model& model, chip_access access)
{
    return std::make_unique<rom_boot_loader>(model, std::move(access));
}

std::unique_ptr<boot_loader> make_boot_loader(const bsl_model& model, chip_access access)
{
    if (model.kind == bsl_kind::rom)
        return make_rom_boot_loader(model, std::move(access));
    return make_uart5xx_boot_loader(model, std::move(access));
}

}  // namespace msp430sim
