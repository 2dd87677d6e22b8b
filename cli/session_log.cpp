#include "session_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "hexfile.h"
#include "regularfile.h"
#include "sha256.h"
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
    out += ",\"file\":" + text_or_null(opts.file_name);
    std::optional<std::string> digest;
    if (!opts.file_name.empty())
        digest = sha256_of_file(opts.file_name);
    out += ",\"file_sha256\":" + (digest ? json_string(*digest) : std::string("null"));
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
    out += run.error ? "\"failed\"" : "\"ok\"";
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
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
    {
        reason = "Could not open the session log \"" + name + "\" (" + FileErrorText(errno) + ")";
        return false;
    }
    return true;
}

bool session_log::append(const std::string& line)
{
    if (fd < 0)
        return false;
    const std::string text = line + "\n";
    ssize_t n;
    do
        n = write(fd, text.data(), text.size());
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(text.size()))
        return true;
    reason = CHexFile::WithReason("Could not write the session record to \"" + path + "\"",
                                  n < 0 ? FileErrorText(errno) : "the disk is full");
    return false;
}
