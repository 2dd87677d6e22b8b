// The boot loader's frame parsers against any bytes on the line, in both
// directions: none may crash, read outside its buffer or hand out a frame
// that does not check; every frame they accept must rebuild to the same
// bytes (so the simulator answers only what was really sent).

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "rom_protocol.h"
#include "uart5xx_protocol.h"

namespace {

void RomCommands(const uint8_t* data, size_t size)
{
    bsl::rom::CommandParser parser;
    for (size_t i = 0; i < size; ++i)
    {
        // Every 64th byte stands for a pause on the line.
        if (i % 64 == 63)
            parser.Reset();
        if (parser.Feed(data[i]) != bsl::rom::CommandParser::Event::Frame)
            continue;
        const bsl::rom::CommandFrame& f = parser.Frame();
        const bsl::Bytes rebuilt = bsl::rom::BuildCommand(f.nCommand, f.nAddress, f.nLength, f.data);
        if (f.data.size() % 2 != 0 || rebuilt.size() > i + 1 ||
            !std::equal(rebuilt.begin(), rebuilt.end(), data + i + 1 - rebuilt.size()))
            std::abort();
    }
}

void RomReplies(const uint8_t* data, size_t size)
{
    bsl::rom::ReplyParser parser;
    for (size_t i = 0; i < size; ++i)
    {
        if (parser.Feed(data[i]) != bsl::rom::ReplyParser::Event::Data)
            continue;
        const bsl::Bytes rebuilt = bsl::rom::BuildDataReply(parser.Data());
        // The second byte has no meaning: compare the rest.
        if (rebuilt.size() > i + 1)
            std::abort();
        const uint8_t* start = data + i + 1 - rebuilt.size();
        if (start[0] != rebuilt[0] || !std::equal(rebuilt.begin() + 2, rebuilt.end() - 2, start + 2))
            std::abort();
    }
}

void Packets(const uint8_t* data, size_t size, size_t nMaxCore)
{
    bsl::uart5xx::PacketParser parser(nMaxCore);
    for (size_t i = 0; i < size; ++i)
    {
        if (parser.Feed(data[i]) != bsl::uart5xx::PacketParser::Event::Packet)
            continue;
        const bsl::Bytes& core = parser.Core();
        if (core.empty() || core.size() > nMaxCore)
            std::abort();
        const bsl::Bytes rebuilt = bsl::uart5xx::Wrap(core);
        if (rebuilt.size() > i + 1 ||
            !std::equal(rebuilt.begin(), rebuilt.end(), data + i + 1 - rebuilt.size()))
            std::abort();
        bsl::uart5xx::SplitCommand(core);
        bsl::uart5xx::SplitReply(core);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RomCommands(data, size);
    RomReplies(data, size);
    Packets(data, size, bsl::uart5xx::kDefaultBufferSize);
    Packets(data, size, 8);
    return 0;
}
