// /fast: the session moves only the bytes the file holds. Each run of
// consecutive filled bytes is written, and verified, where it lies; the
// chip's bytes around the runs are neither written nor read.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hexfile.h"
#include "programming_session.h"
#include "session_image.h"
#include "targetops.h"

using namespace session_image;

namespace {

struct byte_run
{
    int32_t offset;  // from the start of the memory
    int32_t count;
};

std::vector<byte_run> filled_runs(const std::vector<unsigned char>& filled)
{
    std::vector<byte_run> runs;
    const size_t size = filled.size();
    for (size_t i = 0; i < size;)
    {
        if (!filled[i])
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < size && filled[end])
            ++end;
        runs.push_back({static_cast<int32_t>(i), static_cast<int32_t>(end - i)});
        i = end;
    }
    return runs;
}

step_failure library_failure(const std::string& message)
{
    return {message, true, TakeTargetError(GetTargetOps()), {}};
}

step_failure write_runs(int32_t start, std::vector<unsigned char>& image, const std::vector<byte_run>& runs,
                        const std::string& message)
{
    for (const byte_run& run : runs)
        if (GetTargetOps().Memory(start + run.offset, as_chars(image) + run.offset, run.count,
                                  MSP430_MEMORY_WRITE) != 0)
            return library_failure(message);
    return {};
}

// The first run that cannot be verified or differs is the failure named message.
step_failure compare_runs(int32_t start, const std::vector<unsigned char>& image,
                          const std::vector<byte_run>& runs, const std::string& message)
{
    for (const byte_run& run : runs)
        if (step_failure failure =
                compare_with_chip(message, start + run.offset, image.data() + run.offset, run.count))
            return failure;
    return {};
}

// After the session erased the memory the bytes between the runs are blank,
// as the written session expects them: one comparison from the first run to
// the last covers every run, and only one signature crosses the probe.
step_failure compare_erased_span(int32_t start, const std::vector<unsigned char>& image,
                                 const std::vector<unsigned char>& filled, const std::vector<byte_run>& runs,
                                 const std::string& message)
{
    if (runs.empty())
        return {};
    const size_t first = static_cast<size_t>(runs.front().offset);
    const size_t end = static_cast<size_t>(runs.back().offset + runs.back().count);
    std::vector<unsigned char> expected(end - first, 0xFF);
    for (size_t i = first; i < end; ++i)
        if (filled[i])
            expected[i - first] = image[i];
    return compare_with_chip(message, start + static_cast<int32_t>(first), expected.data(),
                             static_cast<int32_t>(expected.size()));
}

}  // namespace

step_failure programming_session::write_filled_runs(session_file& f)
{
    const device_properties& dev = opts.device;
    buffer& code = f.code;
    buffer& info = f.info;
    buffer& code_filled = f.code_filled;
    buffer& info_filled = f.info_filled;
    const int code_loaded = f.code_loaded;
    const int info_loaded = f.info_loaded;
    // The preserved range goes back with the memory that holds it, as the
    // whole-memory write would put it back.
    if (preserved)
    {
        buffer& filled = preserved->nAreaStart == dev.code_start ? code_filled : info_filled;
        const bool written = preserved->nAreaStart == dev.code_start ? code_loaded : info_loaded;
        const size_t first = static_cast<size_t>(preserved->nFirst - preserved->nAreaStart);
        if (written)
            std::fill(filled.begin() + first, filled.begin() + first + preserved->bytes.size(), 1);
    }
    const std::vector<byte_run> code_runs = code_loaded ? filled_runs(code_filled) : std::vector<byte_run>{};
    const std::vector<byte_run> info_runs = info_loaded ? filled_runs(info_filled) : std::vector<byte_run>{};

    if (step_failure failure =
            write_runs(dev.code_start, code, code_runs, "Could not write to device flash code memory!"))
        return failure;
    chip_now = written_not_verified;
    stop_point();
    if (step_failure failure =
            write_runs(dev.info_start, info, info_runs, "Could not write to device flash info memory!"))
        return failure;
    stop_point();
    if (opts.verify_file)
    {
        // Information memory first, as the whole-memory verify does.
        const std::string message = written_verify_failure;
        if (step_failure failure = compare_runs(dev.info_start, info, info_runs, message))
            return failure;
        // Only the code memory: the information memory's locked segment
        // may have kept its bytes through the erase.
        const bool code_erased = opts.erase_code || opts.erase_all;
        if (step_failure failure =
                code_erased ? compare_erased_span(dev.code_start, code, code_filled, code_runs, message)
                            : compare_runs(dev.code_start, code, code_runs, message))
            return failure;
    }
    return {};
}

void programming_session::verify_filled_runs()
{
    const device_properties& dev = opts.device;
    const session_file& f = *file;
    step_failure failure;
    warn_unverified_sections(f.code_loaded, f.info_loaded);
    const std::string message = "Verification failed";
    if (f.info_loaded)
        failure = compare_runs(dev.info_start, f.info, filled_runs(f.info_filled), message);
    if (!failure && f.code_loaded)
        failure = compare_runs(dev.code_start, f.code, filled_runs(f.code_filled), message);
    file.reset();
    if (failure)
        report(failure, true);
    out << "Contents of file \"" << opts.file_name << "\" match device memory.\n" << std::flush;
}
