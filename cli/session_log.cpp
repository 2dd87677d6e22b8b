#include "session_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ctime>
#include <thread>

#include <nlohmann/json.hpp>

#include "hexfile.h"
#include "regularfile.h"
#include "stop_signals.h"
#include "version.h"

namespace {

using json = nlohmann::ordered_json;

// Bytes that are no UTF-8 (a file name from an old system) become U+FFFD
// rather than making the record unwritable.
std::string dumped(const json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string hex_address(int64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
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
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return text;
}

json text_or_null(const std::string& text)
{
    return text.empty() ? json() : json(text);
}

// An object written member by member: the JSON library writes every key and
// value, except that durations keep the three decimals the log has always
// had (the library's shortest form would make 30.430 into 30.43).
class object_writer
{
public:
    void add(const char* key, const json& value) { add_written(key, dumped(value)); }
    void add_ms(const char* key, double ms)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", ms);
        add_written(key, text);
    }
    // A value already written as JSON.
    void add_written(const char* key, const std::string& value)
    {
        out += out.empty() ? "{" : ",";
        out += dumped(key) + ":" + value;
    }
    std::string text() const { return out.empty() ? "{}" : out + "}"; }

private:
    std::string out;
};

}  // namespace

std::string json_string(const std::string& text)
{
    return dumped(text);
}

std::string format_session_record(const cli_options& opts, const run_summary& run,
                                  const session_record& record)
{
    object_writer out;
    out.add("time", utc_time(run.started));
    out.add("program", "zelkon-cli");
    out.add("version", ZELKON_VERSION);
    out.add("port", text_or_null(opts.port));
    out.add("chip", text_or_null(opts.device.name));
    json library;
    if (record.library)
        library = {{"path", record.library->path},
                   {"version", record.library->version ? json(*record.library->version) : json()},
                   {"simulator", record.library->simulator}};
    out.add("library", library);
    out.add("file", text_or_null(opts.file_name));
    out.add("file_sha256", record.file_sha256 ? json(*record.file_sha256) : json());
    out.add("switches", run.switches);
    std::string steps = "[";
    for (const session_step& s : record.steps)
    {
        object_writer step;
        step.add("step", s.name);
        step.add("outcome", s.outcome);
        step.add_ms("ms", s.ms);
        steps += (steps.size() > 1 ? "," : "") + step.text();
    }
    out.add_written("steps", steps + "]");
    out.add("bytes_written", record.bytes_written);
    out.add("bytes_read", record.bytes_read);
    json calibration;
    if (opts.cal_start != 0 && opts.cal_end != 0)
        calibration = {{"first", hex_address(static_cast<uint32_t>(opts.cal_start))},
                       {"last", hex_address(static_cast<uint32_t>(opts.cal_end))},
                       {"read", record.calibration_read},
                       {"kept", !record.calibration_lost}};
    out.add("calibration", calibration);
    out.add("locked_segment", opts.lock_info ? "locked" : "unlocked");
    json serial;
    if (opts.serial_address >= 0)
        serial = {{"address", hex_address(opts.serial_address)},
                  {"byte_order", opts.serial_big_endian ? "big-endian" : "little-endian"},
                  {"number", record.serial_number ? json(*record.serial_number) : json()}};
    out.add("serial", serial);
    out.add("fuse", !opts.blow_fuse ? "not asked" : record.fuse_blown ? "blown" : "not blown");
    out.add("result", run.signal != 0 ? "stopped" : run.error ? "failed" : "ok");
    out.add("signal", run.signal != 0 ? json(signal_name(run.signal)) : json());
    out.add("error", run.error ? json(*run.error) : json());
    out.add("exit_code", run.exit_code);
    out.add_ms("ms", run.ms);
    // The part found on the probe: with /anydevice it may not be "chip".
    out.add("chip_found", text_or_null(record.chip_found));
    return out.text();
}

session_log::~session_log()
{
    if (fd >= 0)
        close(fd);
}

namespace {

bool same_file(const struct stat& a, const std::string& path)
{
    struct stat b;
    return !path.empty() && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const char* kind_of(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "no regular file";
}

}  // namespace

bool session_log::refuse_place(const cli_options& opts)
{
    const std::string& name = opts.log_file;
    if (name.empty())
        return false;
    const std::string log = "The session log \"" + name + "\"";
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
    {
        // Not there yet: the file /rc and /ri are to create may be it.
        std::error_code ec;
        const auto where = [&](const std::string& path) {
            return std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
        };
        if (!opts.file_name.empty() && where(name) == where(opts.file_name) && !ec)
            reason =
                log + " is the programming file given with /f=: the record would be appended to the image";
        return !reason.empty();
    }
    if (same_file(st, opts.file_name))
        reason = log + " is the programming file given with /f=: the record would be appended to the image";
    else if (same_file(st, opts.serial_file))
        reason =
            log + " is the serial number file given with /serialfile=: the record would spoil the numbers";
    else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))  // a folder fails to open, saying so
    {
        // The transcript's own terminal or pipe, given as /log=/dev/stdout,
        // has a reader the user chose; any other is no place for a record.
        struct stat out;
        const bool is_stdout = fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev &&
                               out.st_ino == st.st_ino &&
                               (isatty(STDOUT_FILENO) != 0 || S_ISFIFO(out.st_mode));
        if (is_stdout)
            return false;
        reason = log + " is " + kind_of(st.st_mode) + ", not a regular file: its record could be lost";
    }
    return !reason.empty();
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
