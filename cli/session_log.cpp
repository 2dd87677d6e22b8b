#include "session_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>

#include "hexfile.h"
#include "regularfile.h"
#include "stop_signals.h"
#include "version.h"

namespace {

// Length of the UTF-8 sequence starting at p, or 0 when it is not a valid one.
size_t utf8_length(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    size_t n = 0;
    uint32_t min = 0;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0)
        n = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0)
        n = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0)
        n = 4, min = 0x10000;
    else
        return 0;
    if (left < n)
        return 0;
    uint32_t code = c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i)
    {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

std::string hex_address(int64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "\"0x%llX\"", static_cast<unsigned long long>(value));
    return text;
}

std::string milliseconds(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

std::string utc_time(std::chrono::system_clock::time_point t)
{
    const auto since = t.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    const long ms =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ\"", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

std::string text_or_null(const std::string& text)
{
    return text.empty() ? "null" : json_string(text);
}

}  // namespace

std::string json_string(const std::string& text)
{
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;)
    {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        }
        else if (c == '\n')
            out += "\\n", ++i;
        else if (c == '\r')
            out += "\\r", ++i;
        else if (c == '\t')
            out += "\\t", ++i;
        else if (c < 0x20 || c == 0x7F)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        }
        else
        {
            const size_t n = utf8_length(p + i, size - i);
            if (n == 0)
            {
                out += "\\ufffd";
                ++i;
            }
            else
            {
                out.append(text, i, n);
                i += n;
            }
        }
    }
    return out + "\"";
}

std::string format_session_record(const cli_options& opts, const run_summary& run,
                                  const session_record& record)
{
    std::string out = "{\"time\":" + utc_time(run.started);
    out += ",\"program\":\"zelkon-cli\",\"version\":" + json_string(ZELKON_VERSION);
    out += ",\"port\":" + text_or_null(opts.port);
    out += ",\"chip\":" + text_or_null(opts.device.name);
    out += ",\"library\":";
    if (record.library)
    {
        out += "{\"path\":" + json_string(record.library->path) + ",\"version\":" +
               (record.library->version ? std::to_string(*record.library->version) : std::string("null")) +
               ",\"simulator\":" + (record.library->simulator ? "true" : "false") + "}";
    }
    else
        out += "null";
    out += ",\"file\":" + text_or_null(opts.file_name);
    out +=
        ",\"file_sha256\":" + (record.file_sha256 ? json_string(*record.file_sha256) : std::string("null"));
    out += ",\"switches\":[";
    for (size_t i = 0; i < run.switches.size(); ++i)
        out += (i ? "," : "") + json_string(run.switches[i]);
    out += "],\"steps\":[";
    for (size_t i = 0; i < record.steps.size(); ++i)
    {
        const session_step& s = record.steps[i];
        out += (i ? ",{\"step\":" : "{\"step\":") + json_string(s.name) +
               ",\"outcome\":" + json_string(s.outcome) + ",\"ms\":" + milliseconds(s.ms) + "}";
    }
    out += "],\"bytes_written\":" + std::to_string(record.bytes_written);
    out += ",\"bytes_read\":" + std::to_string(record.bytes_read);
    out += ",\"calibration\":";
    if (opts.cal_start != 0 && opts.cal_end != 0)
    {
        out += "{\"first\":" + hex_address(static_cast<uint32_t>(opts.cal_start)) +
               ",\"last\":" + hex_address(static_cast<uint32_t>(opts.cal_end)) +
               ",\"read\":" + (record.calibration_read ? "true" : "false") +
               ",\"kept\":" + (record.calibration_lost ? "false" : "true") + "}";
    }
    else
        out += "null";
    out += ",\"locked_segment\":";
    out += opts.lock_info ? "\"locked\"" : "\"unlocked\"";
    out += ",\"serial\":";
    if (opts.serial_address >= 0)
    {
        out += "{\"address\":" + hex_address(opts.serial_address) +
               ",\"byte_order\":" + (opts.serial_big_endian ? "\"big-endian\"" : "\"little-endian\"") +
               ",\"number\":" +
               (record.serial_number ? std::to_string(*record.serial_number) : std::string("null")) + "}";
    }
    else
        out += "null";
    out += ",\"fuse\":";
    out += !opts.blow_fuse ? "\"not asked\"" : record.fuse_blown ? "\"blown\"" : "\"not blown\"";
    out += ",\"result\":";
    out += run.signal != 0 ? "\"stopped\"" : run.error ? "\"failed\"" : "\"ok\"";
    out += ",\"signal\":" + (run.signal != 0 ? json_string(signal_name(run.signal)) : std::string("null"));
    out += ",\"error\":" + (run.error ? json_string(*run.error) : std::string("null"));
    out += ",\"exit_code\":" + std::to_string(run.exit_code);
    out += ",\"ms\":" + milliseconds(run.ms) + "}";
    return out;
}

session_log::~session_log()
{
    if (fd >= 0)
        close(fd);
}

bool session_log::open(const std::string& name)
{
    if (fd >= 0)
        return true;
    path = name;
    // Readable where it may be, to see whether the log ends in a whole line.
    const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
    fd = ::open(name.c_str(), O_RDWR | flags, 0666);
    readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.c_str(), O_WRONLY | flags, 0666);
    if (fd < 0)
    {
        reason = "Could not open the session log \"" + name + "\" (" + FileErrorText(errno) + ")";
        return false;
    }
    return true;
}

namespace {

// Holds the log's lock while a record is appended; a holder that keeps it
// longer than a record takes is waited for only so long.
class append_lock
{
public:
    explicit append_lock(int fd) : fd(fd)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        held = true;
    }
    ~append_lock()
    {
        if (held)
            flock(fd, LOCK_UN);
    }
    append_lock(const append_lock&) = delete;
    append_lock& operator=(const append_lock&) = delete;
    bool held = false;

private:
    int fd;
};

// Writes all of text at the end of the file; the errno of the failure, or 0.
int write_all(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();)
    {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

bool session_log::append(const std::string& line)
{
    if (fd < 0)
        return false;
    const std::string what = "Could not write the session record to \"" + path + "\"";
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        // A pipe or a terminal takes the line as it comes; there is nothing
        // to lock or to take back.
        const int error = write_all(fd, line + "\n");
        if (error == 0)
            return true;
        reason = CHexFile::WithReason(what, FileErrorText(error));
        return false;
    }

    // Under the lock every session sees where the log ends and can put it
    // back there, so a record is a whole line or nothing.
    const append_lock lock(fd);
    if (!lock.held)
    {
        reason = CHexFile::WithReason(what, "it is locked by another program");
        return false;
    }
    const off_t end = lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (end < 0 || (end > 0 && readable && pread(fd, &last, 1, end - 1) != 1))
    {
        reason = CHexFile::WithReason(what, FileErrorText(errno));
        return false;
    }
    // A line that a killed program left unfinished is not ours to remove,
    // but our record must not continue it.
    const std::string text = (last == '\n' ? "" : "\n") + line + "\n";
    const int error = write_all(fd, text);
    if (error == 0)
        return true;
    reason = CHexFile::WithReason(what, FileErrorText(error));
    if (ftruncate(fd, end) != 0)
        reason += "; the log now ends in a part of the record (" + FileErrorText(errno) + ")";
    return false;
}
