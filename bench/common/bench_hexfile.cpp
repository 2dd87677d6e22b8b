// Read and write speed of the three formats, in bytes of file per second,
// for a program window of 256 KiB and of 1 MiB (crossing 64 KiB pages) and
// a 512-byte data window. The goal is 100 MB/s of Intel HEX text both ways.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hexfile.h"

namespace {

enum Format
{
    kIntelHex,
    kTiTxt,
    kBinary
};

// Indexed by the Format value, so the entries must keep the order of the enum: kTiTxt is 1 and
// picks ".txt".
const char* const kExtension[] = {".hex", ".txt", ".bin"};

struct Image
{
    CHexFile hex;
    std::vector<unsigned char> data;
    std::vector<unsigned char> prog;
    std::string path;

    Image(Format format, size_t progSize) : data(512), prog(progSize)
    {
        // The end addresses are inclusive and must match the buffer sizes: 0x1800 to 0x19FF is 512
        // bytes, and a 256 KiB program window ends at 0x4000 + 0x40000 - 1 = 0x43FFF.
        hex.m_dataStart = 0x1800;
        hex.m_dataEnd = 0x19FF;
        hex.m_progStart = 0x4000;
        hex.m_progEnd = static_cast<uint32_t>(0x4000 + progSize - 1);
        // A fixed seed gives the same bytes, and so the same files, in each run; otherwise the
        // timings of two runs would not compare.
        uint32_t seed = 12345;
        for (auto* buf : {&data, &prog})
            for (unsigned char& b : *buf)
            {
                seed = seed * 1103515245u + 12345u;
                // Bits 16 to 23 are taken because the low bits of such a generator repeat after
                // short periods.
                b = static_cast<unsigned char>(seed >> 16);
            }
        std::string dir = (std::filesystem::temp_directory_path() / "bench_hexfile_XXXXXX").string();
        // mkdtemp replaces the X's in dir itself, so the path must be built after this call.
        if (mkdtemp(dir.data()) == nullptr)
            std::abort();
        path = dir + "/image" + kExtension[format];
    }

    ~Image() { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }

    int Write(Format format)
    {
        switch (format)
        {
        case kIntelHex: return hex.WriteIntelHex(path, data.data(), prog.data());
        case kTiTxt: return hex.WriteTiTxt(path, data.data(), prog.data());
        case kBinary: return hex.WriteBinary(path, data.data(), prog.data());
        }
        return 0;
    }

    // Reads back into the buffers that Write takes its bytes from; the two loaded counts are
    // required by the calls but not looked at.
    int Read(Format format)
    {
        int dataLoaded = 0, progLoaded = 0;
        switch (format)
        {
        case kIntelHex: return hex.ReadIntelHex(path, data.data(), prog.data(), &dataLoaded, &progLoaded);
        case kTiTxt: return hex.ReadTiTxt(path, data.data(), prog.data(), &dataLoaded, &progLoaded);
        case kBinary: return hex.ReadBinary(path, data.data(), prog.data(), &dataLoaded, &progLoaded);
        }
        return 0;
    }

    int64_t FileSize() const { return static_cast<int64_t>(std::filesystem::file_size(path)); }
};

void BM_Write(benchmark::State& state)
{
    const Format format = static_cast<Format>(state.range(0));
    Image image(format, static_cast<size_t>(state.range(1)));
    for (auto _ : state)
    {
        if (image.Write(format) != 1)
            state.SkipWithError("write failed");
    }
    // The size is taken after the loop, when the file exists.
    state.SetBytesProcessed(state.iterations() * image.FileSize());
}

void BM_Read(benchmark::State& state)
{
    const Format format = static_cast<Format>(state.range(0));
    Image image(format, static_cast<size_t>(state.range(1)));
    // One write before the timed loop makes the file, so that only reading is measured.
    if (image.Write(format) != 1)
    {
        state.SkipWithError("write failed");
        return;
    }
    for (auto _ : state)
    {
        if (image.Read(format) != 1)
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(state.iterations() * image.FileSize());
}

void Shapes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"format", "progBytes"});
    // Three formats times two sizes: six runs for each benchmark.
    for (int format : {kIntelHex, kTiTxt, kBinary})
        for (int size : {256 * 1024, 1024 * 1024})
            b->Args({format, size});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Write)->Apply(Shapes);
BENCHMARK(BM_Read)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
