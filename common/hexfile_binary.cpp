#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "hexfile.h"
#include "hexwindow.h"
#include "regularfile.h"
#include "safefile.h"

namespace {

struct FileCloser
{
    void operator()(FILE* pFile) const { std::fclose(pFile); }
};

// Copies the part of a window that falls into [chunkStart, chunkStart + n)
// of the address space into the chunk.
void Overlay(std::vector<char>& chunk, uint64_t chunkStart, uint32_t start, uint32_t end,
             const unsigned char* pBuf)
{
    const uint64_t size = hexwindow::Size(start, end);
    const uint64_t from = std::max<uint64_t>(chunkStart, start);
    const uint64_t to = std::min<uint64_t>(chunkStart + chunk.size(), start + size);
    if (from < to)
        std::memcpy(chunk.data() + (from - chunkStart), pBuf + (from - start), to - from);
}

// The stretches of [0, limit) that neither window covers, in address order.
std::vector<std::pair<uint64_t, uint64_t>> Gaps(uint64_t limit,
                                                const std::pair<uint64_t, uint64_t> (&windows)[2])
{
    std::pair<uint64_t, uint64_t> sorted[2] = {windows[0], windows[1]};
    if (sorted[1].first < sorted[0].first)
        std::swap(sorted[0], sorted[1]);
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    uint64_t at = 0;
    for (const auto& [first, stop] : sorted)
    {
        if (first == stop)
            continue;
        if (at < std::min(first, limit))
            gaps.emplace_back(at, std::min(first, limit));
        at = std::max(at, stop);
    }
    if (at < limit)
        gaps.emplace_back(at, limit);
    return gaps;
}

}  // namespace

int CHexFile::ReadBinary(std::string fileName, unsigned char* pDataBuf, unsigned char* pProgBuf,
                         int* pDataLoaded, int* pProgLoaded)
{
    bool bDataLoaded = false;
    bool bProgLoaded = false;
    StartRead();
    std::unique_ptr<FILE, FileCloser> file(OpenRegularFile(fileName));
    struct stat st;
    if (Opened(file != nullptr && fstat(fileno(file.get()), &st) == 0, "Error opening file!"))
    {
        const uint64_t length = static_cast<uint64_t>(st.st_size);
        auto loadWindow = [&](uint32_t start, uint32_t end, unsigned char* pBuf, unsigned char* pFilled,
                              const char* format) {
            const uint64_t size = hexwindow::Size(start, end);
            // A window that holds no address has nothing to load.
            if (size == 0)
                return false;
            if (length > end)
            {
                const bool bRead = fseeko(file.get(), static_cast<off_t>(start), SEEK_SET) == 0 &&
                                   std::fread(pBuf, 1, size, file.get()) == size;
                if (bRead && pFilled != nullptr)
                    std::memset(pFilled, 1, size);
                return bRead;
            }
            char text[200];
            std::snprintf(text, sizeof text, format, static_cast<uint32_t>(length - 1), end);
            Message(text, "");
            return false;
        };
        bDataLoaded = loadWindow(m_dataStart, m_dataEnd, pDataBuf, m_pDataFilled,
                                 "End address in file is 0x%X which is less than end address in "
                                 "data memory 0x%X.\nData space will NOT be loaded!");
        bProgLoaded = loadWindow(m_progStart, m_progEnd, pProgBuf, m_pProgFilled,
                                 "End address in file is 0x%X which is less than end address in "
                                 "program memory 0x%X.\nProgram space will NOT be loaded!");
        CountOutside(file.get(), length);
        ReportOutside(pDataLoaded != nullptr || pProgLoaded != nullptr);
    }
    if (pDataLoaded != nullptr)
        *pDataLoaded = bDataLoaded ? 1 : 0;
    if (pProgLoaded != nullptr)
        *pProgLoaded = bProgLoaded ? 1 : 0;
    return bDataLoaded || bProgLoaded ? 1 : 0;
}

int CHexFile::WriteBinary(std::string fileName, const unsigned char* pDataBuf, const unsigned char* pProgBuf)
{
    // The image runs from address 0 to the higher window end; an empty
    // window still counts with its end (start - 1), so a file saved with one
    // memory left out keeps the length it always had.
    const uint64_t dataStop = m_dataStart + hexwindow::Size(m_dataStart, m_dataEnd);
    const uint64_t progStop = m_progStart + hexwindow::Size(m_progStart, m_progEnd);
    const uint64_t total = std::max(dataStop, progStop);

    return Save(fileName, "Error storing data to file", [&](CSafeFile& file) {
        // Built and written a block at a time: the image of a window high in
        // the address space need not exist in memory as a whole.
        std::vector<char> chunk;
        for (uint64_t at = 0; at < total; at += chunk.size())
        {
            chunk.assign(static_cast<size_t>(std::min<uint64_t>(total - at, 1024 * 1024)),
                         static_cast<char>(0xFF));
            Overlay(chunk, at, m_dataStart, m_dataEnd, pDataBuf);
            Overlay(chunk, at, m_progStart, m_progEnd, pProgBuf);
            file.Write(chunk.data(), chunk.size());
        }
    });
}

void CHexFile::CountOutside(FILE* pFile, uint64_t length)
{
    // Only the 32-bit address space is an image of a chip; bytes past it
    // have no address to report.
    const uint64_t limit = std::min<uint64_t>(length, uint64_t{1} << 32);
    const std::pair<uint64_t, uint64_t> windows[2] = {
        {m_dataStart, m_dataStart + hexwindow::Size(m_dataStart, m_dataEnd)},
        {m_progStart, m_progStart + hexwindow::Size(m_progStart, m_progEnd)},
    };
    std::vector<unsigned char> chunk(64 * 1024);
    for (const auto& [first, stop] : Gaps(limit, windows))
    {
        if (fseeko(pFile, static_cast<off_t>(first), SEEK_SET) != 0)
            return;
        for (uint64_t at = first; at < stop;)
        {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(stop - at, chunk.size()));
            const size_t got = std::fread(chunk.data(), 1, want, pFile);
            if (got == 0)
                return;
            for (size_t i = 0; i < got; ++i)
                if (chunk[i] != 0xFF)
                    NoteOutside(static_cast<uint32_t>(at + i));
            at += got;
        }
    }
}
