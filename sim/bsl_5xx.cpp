// The UART boot loader of the 5xx/6xx families (in flash) and of the FRAM
// families (in ROM): every packet gets one byte (00, or the error 51..56
// and nothing more), then the command's reply packet where it has one.
// Everything but mass erase, TX buffer size and change baud needs the
// password first; a wrong password erases the code memory.

#include <algorithm>
#include <stdexcept>

#include "boot_loader.h"
#include "uart5xx_protocol.h"

namespace msp430sim {

namespace {

namespace u = bsl::uart5xx;

// The watchdog's control word on the 5xx/6xx and FRAM families.
constexpr uint32_t kWdtctl = 0x015C;

bsl_bytes message(uint8_t text)
{
    return u::BuildMessageReply(text);
}

uint16_t le16(const bsl_bytes& data, size_t at)
{
    return static_cast<uint16_t>((at < data.size() ? data[at] : 0) |
                                 (at + 1 < data.size() ? data[at + 1] << 8 : 0));
}

class uart5xx_boot_loader : public boot_loader
{
public:
    uart5xx_boot_loader(const bsl_model& model, chip_access access)
        : m_model(model), m_access(std::move(access))
    {
    }

    bsl_bytes receive(uint8_t byte) override
    {
        if (m_left)
            restart();
        switch (m_parser.Feed(byte))
        {
        case u::PacketParser::Event::NeedMore: return {};
        case u::PacketParser::Event::Error: return {u::AnswerFor(m_parser.Error())};
        case u::PacketParser::Event::Packet: break;
        }
        const bsl_bytes& core = m_parser.Core();
        if (core[0] == u::kChangeBaudRate)
        {
            // Checked by the serial interface itself, answered by the one
            // byte only, at the old rate; the new one holds from then on.
            const bool known = core.size() > 1 && core[1] >= u::kBaud4800 && core[1] <= u::kBaud115200;
            if (known)
            {
                static const uint32_t rates[] = {4800, 9600, 19200, 38400, 57600, 115200};
                m_rate = rates[core[1] - u::kBaud4800];
            }
            return {known ? u::kAck : u::kUnknownBaudRate};
        }
        bsl_bytes answer{u::kAck};
        try
        {
            const bsl_bytes reply = execute(u::SplitCommand(core));
            answer.insert(answer.end(), reply.begin(), reply.end());
        }
        catch (const std::runtime_error&)
        {
            // The chip could not be had (the server said why): no reply.
        }
        return answer;
    }

    void pause() override { m_parser.Reset(); }

private:
    bool fram() const { return m_model.kind == bsl_kind::fram; }

    // The chip reset (or, after Load PC, a host that talks again has
    // brought it back into the loader): locked, segment A locked.
    void restart()
    {
        m_rate = 9600;
        m_left = false;
        m_unlocked = false;
        m_info_a_unlocked = false;
        m_parser.Reset();
    }

    bsl_bytes execute(const u::CommandCore& command)
    {
        // Commands whose core is too short read what the buffer holds;
        // here that is zeros.
        const uint32_t address = command.nAddress;
        switch (command.nCommand)
        {
        case u::kRxPassword: return password(m_parser.Core());
        case u::kMassErase: return mass_erase();
        case u::kTxBufferSize:
            return u::BuildDataReply({static_cast<uint8_t>(u::kDefaultBufferSize),
                                      static_cast<uint8_t>(u::kDefaultBufferSize >> 8)});
        case u::kRxDataBlock:
        case u::kRxDataBlockFast:
        {
            // The watchdog exit: a word with the wrong password written to
            // WDTCTL resets the chip, which starts its program.
            if (m_unlocked && address == kWdtctl && command.data.size() == 2 && command.data[1] != 0x5A)
            {
                m_access(start_from_reset_vector);
                m_left = true;
                m_rate = 9600;
                return command.nCommand == u::kRxDataBlockFast ? bsl_bytes{} : message(u::kOperationSuccessful);
            }
            const bsl_bytes reply = write(address, command.data);
            return command.nCommand == u::kRxDataBlockFast ? bsl_bytes{} : reply;
        }
        case u::kEraseSegment:
            if (fram())
                break;
            if (!m_unlocked)
                return message(u::kLocked);
            m_access([&](chip_state& chip) { chip.erase_segments(address, 1, !m_info_a_unlocked); });
            return message(u::kOperationSuccessful);
        case u::kToggleInfoLock:
            if (fram())
                break;
            if (!m_unlocked)
                return message(u::kLocked);
            m_info_a_unlocked = !m_info_a_unlocked;
            return message(u::kOperationSuccessful);
        case u::kCrcCheck:
        {
            // CRC-16 CCITT from 0xFFFF over the bytes in address order, the
            // result low byte first. The loader looks at its lock for each
            // byte it takes in: a locked one answers an empty range with
            // the CRC of nothing.
            const uint16_t length = le16(command.data, 0);
            if (!m_unlocked && length != 0)
                return message(u::kLocked);
            const uint16_t crc = u::Crc16(read(address, length, 2));
            return u::BuildDataReply({static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)});
        }
        case u::kLoadPc:
            if (!m_unlocked)
                return message(u::kLocked);
            m_access([&](chip_state& chip) {
                chip.registers[kPc] = static_cast<int32_t>(address);
                chip.cpu_running = true;
            });
            m_left = true;
            m_rate = 9600;  // the next entry starts the loader at 9600 baud
            return {};
        case u::kTxDataBlock: return send_block(address, le16(command.data, 0));
        case u::kTxBslVersion:
            if (!m_unlocked)
                return message(u::kLocked);
            return u::BuildDataReply(bsl_bytes(m_model.version.begin(), m_model.version.end()));
        default: break;
        }
        return message(u::kUnknownCommand);
    }

    // The password follows the command byte directly: no address.
    bsl_bytes password(const bsl_bytes& core)
    {
        const bsl_bytes given(core.begin() + 1, core.end());
        bool right = false;
        m_access([&](chip_state& chip) {
            bsl_bytes vectors(u::kPasswordSize);
            chip.read(u::kPasswordAddress, vectors.data(), int64_t(vectors.size()));
            right = given == vectors;
            if (!right)
                chip.erase_memories(true, fram() && m_model.mass_erase_info, true);
        });
        if (right)
        {
            m_unlocked = true;
            return message(u::kOperationSuccessful);
        }
        if (fram())
        {
            // An FRAM chip resets after erasing itself and says nothing;
            // the host enters the loader again and sends the erased
            // vectors as the password.
            restart();
            return {};
        }
        return message(u::kPasswordError);
    }

    bsl_bytes mass_erase()
    {
        if (fram() && !m_model.mass_erase_command)
            return message(u::kUnknownCommand);
        m_access(
            [&](chip_state& chip) { chip.erase_memories(true, fram() && m_model.mass_erase_info, true); });
        if (!fram())
            return message(u::kOperationSuccessful);
        // FRAM chips reset after a mass erase; some answer before that.
        restart();
        return m_model.mass_erase_reply ? message(u::kOperationSuccessful) : bsl_bytes{};
    }

    bsl_bytes write(uint32_t address, const bsl_bytes& data)
    {
        if (!m_unlocked)
            return message(u::kLocked);
        bool written = true;
        m_access([&](chip_state& chip) {
            chip.program(address, data.data(), int64_t(data.size()), !m_info_a_unlocked);
            if (chip.trace_traffic)
                chip.traffic_written += data.size();
            bsl_bytes back(data.size());
            written = chip.read(address, back.data(), int64_t(back.size())) && back == data;
        });
        return message(written ? u::kOperationSuccessful : u::kWriteCheckFailed);
    }

    // sent: the bytes that cross the line for them, counted while the
    // chip's traffic is.
    bsl_bytes read(uint32_t address, uint16_t length, uint16_t sent)
    {
        bsl_bytes data(length);
        m_access([&](chip_state& chip) {
            chip.read(address, data.data(), length);
            if (chip.trace_traffic)
                chip.traffic_read += sent;
        });
        return data;
    }

    // The data in packets of at most a buffer less the reply byte each, as
    // the loader's command interpreter sends them.
    bsl_bytes send_block(uint32_t address, uint16_t length)
    {
        if (!m_unlocked)
            return message(u::kLocked);
        const bsl_bytes data = read(address, length, length);
        bsl_bytes out;
        constexpr size_t kChunk = u::kDefaultBufferSize - 1;
        for (size_t at = 0; at < data.size(); at += kChunk)
        {
            const size_t n = std::min(kChunk, data.size() - at);
            const bsl_bytes packet =
                u::BuildDataReply(bsl_bytes(data.begin() + long(at), data.begin() + long(at + n)));
            out.insert(out.end(), packet.begin(), packet.end());
        }
        return out;
    }

    bsl_model m_model;
    chip_access m_access;
    u::PacketParser m_parser{u::kDefaultBufferSize};
    bool m_unlocked = false;
    bool m_info_a_unlocked = false;
    bool m_left = false;  // Load PC: the chip runs its application
};

}  // namespace

std::unique_ptr<boot_loader> make_uart5xx_boot_loader(const bsl_model& model, chip_access access)
{
    return std::make_unique<uart5xx_boot_loader>(model, std::move(access));
}

}  // namespace msp430sim
