/*
 * Gives each session its own number from a shared text file and puts it into the image to be
 * written. take_serial_number locks the file, reads and parses it, replaces it with the advanced
 * text and only then returns the number. serial_place_error judges the 4-byte place without taking
 * a number, and put_serial_number relies on that place being good, since it indexes the buffers
 * unchecked. Errors travel as text, thrown by the file functions and returned by the two session
 * methods.
 */
#include "serial_number.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "chipcatalog.h"
#include "hexfile.h"
#include "locked_segment.h"
#include "msp430_values.h"
#include "regularfile.h"
#include "safefile.h"
#include "programming_session.h"
#include "session_image.h"
#include "session_record.h"
#include "stop_signals.h"

namespace {

// One past the largest 32-bit number, 4294967296. As the next number it means the supply is used
// up; as the last number it is refused.
constexpr uint64_t kNoneLeft = uint64_t{1} << 32;

// Reads digits only, so a sign or any stray character fails. A leading zero does not mean octal:
// "010" is ten. "0x1F" goes 1, then 1 * 16 + 15 = 31, while a bare "0x" is too short for the
// prefix test and fails at the x.
bool parse_number(const std::string& word, uint64_t& value)
{
    size_t p = 0;
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    {
        base = 16;
        p = 2;
    }
    if (p >= word.size())
        return false;
    value = 0;
    for (; p < word.size(); ++p)
    {
        const char c = word[p];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return false;
        value = value * base + static_cast<uint64_t>(digit);
        // Checking after every digit keeps value at or below 2^32 before the next multiplication,
        // so the 64-bit sum cannot wrap however long the word is.
        if (value > kNoneLeft)
            return false;
    }
    return true;
}

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// The file's descriptor, locked; reopened when another session replaced the
// file between our open and our lock.
int open_locked(const std::string& path, std::chrono::milliseconds lock_wait)
{
    const auto deadline = std::chrono::steady_clock::now() + lock_wait;
    for (;;)
    {
        // O_NONBLOCK keeps the open from hanging when the path names a pipe; the file type test
        // below then refuses it.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            throw "Could not open the serial number file " + quoted(path) + " (" + FileErrorText(errno) + ")";
        struct stat held;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode))
        {
            close(fd);
            throw "Could not open the serial number file " + quoted(path) + " (not a regular file)";
        }
        // The lock is polled, because a blocking flock would notice neither the deadline nor a
        // stop signal in time. With a lock_wait of 0 the first refusal already ends the wait.
        while (flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            {
                close(fd);
                throw "The serial number file " + quoted(path) + " is locked by another program (waited " +
                    std::to_string(lock_wait.count()) + " ms)";
            }
            // A stop signal ends the wait at once, before a number is taken.
            if (wait_unless_stopped(std::chrono::milliseconds(5)))
            {
                close(fd);
                throw stopped_text(stop_signal()) + " The serial number file " + quoted(path) +
                    " was locked by another program; no number was taken";
            }
        }
        // A lock belongs to the opened file, not to its name. Only when device and inode still
        // match is the locked file the one others will open; otherwise the loop starts again under
        // the same deadline.
        struct stat now;
        if (stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            return fd;
        close(fd);  // replaced meanwhile: the lock is on the old file
    }
}

std::string read_all(int fd, const std::string& path)
{
    std::string text;
    char chunk[256];
    for (;;)
    {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw "Could not read the serial number file " + quoted(path) + " (" + FileErrorText(errno) + ")";
        if (n == 0)
            return text;
        text.append(chunk, static_cast<size_t>(n));
        // One or two numbers need far less than this, so a wrong file is given up early instead of
        // being read to its end.
        if (text.size() > 4096)
            throw "The serial number file " + quoted(path) + " holds no serial numbers";
    }
}

}  // namespace

std::optional<serial_numbers> parse_serial_numbers(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    // The added blank ends the last word, which would otherwise never be pushed when the text has
    // no line break at its end.
    for (const char c : text + " ")
    {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        }
        else
            word += c;
    }
    // A third word makes the whole text invalid rather than being ignored.
    if (words.empty() || words.size() > 2)
        return std::nullopt;
    serial_numbers numbers;
    if (!parse_number(words[0], numbers.next))
        return std::nullopt;
    if (words.size() == 2)
    {
        uint64_t last = 0;
        // The next number may be 2^32 but the last one may not. That next lies beyond last is no
        // parse error: it is how a used-up file looks, and take_serial_number reports it.
        if (!parse_number(words[1], last) || last >= kNoneLeft)
            return std::nullopt;
        numbers.last = last;
    }
    return numbers;
}

std::string format_serial_numbers(const serial_numbers& numbers)
{
    // Numbers go back in decimal whatever their form was: "0x10 0x20" with 16 taken becomes "17
    // 32" on one line.
    std::string text = std::to_string(numbers.next);
    if (numbers.last)
        text += " " + std::to_string(*numbers.last);
    return text + "\n";
}

uint32_t take_serial_number(const std::string& path, std::chrono::milliseconds lock_wait)
{
    const int fd = open_locked(path, lock_wait);
    // Closing lets the lock go, after the new file took the old one's place.
    struct closer
    {
        // The destructor also runs when a later step throws, so no error path keeps the lock.
        // Being declared before the CSafeFile, it is destroyed after it, still holding the lock
        // while that object cleans up.
        int fd;
        ~closer() { close(fd); }
    } hold{fd};

    const std::optional<serial_numbers> numbers = parse_serial_numbers(read_all(fd, path));
    if (!numbers)
        throw "The serial number file " + quoted(path) +
            " holds no serial numbers (it should hold the next number and, optionally, the last one "
            "allowed)";
    // Without a last number the limit is 4294967295. The last number itself is still given: "1999
    // 1999" yields 1999 and leaves "2000 1999", on which the next call throws.
    const uint64_t last = numbers->last.value_or(kNoneLeft - 1);
    if (numbers->next > last)
        throw "No serial numbers left in " + quoted(path) + " (next " + std::to_string(numbers->next) +
            ", last " + std::to_string(last) + ")";

    // The file is advanced before the number is handed out, so a session that fails later leaves a
    // gap in the numbers, not a duplicate.
    serial_numbers after = *numbers;
    ++after.next;
    CSafeFile file;
    bool saved = file.Create(path);
    if (saved)
    {
        file.Write(format_serial_numbers(after));
        saved = file.Commit();
    }
    if (!saved)
        throw CHexFile::WithReason("Could not advance the serial number file " + quoted(path),
                                   file.ErrorText());
    // The cast loses nothing, as next is at most last, which is below 2^32.
    return static_cast<uint32_t>(numbers->next);
}

std::string programming_session::serial_place_error() const
{
    const int64_t first = opts.serial_address;
    const int64_t last = first + 3;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "Serial number address 0x%llX", static_cast<unsigned long long>(first));
    // Both ends are inclusive. A number at 0x1000 fills 0x1000-0x1003, so it overlaps a range that
    // starts at 0x1003 but not one that starts at 0x1004.
    const auto overlaps = [&](int64_t start, int64_t end) { return first <= end && last >= start; };
    const auto range_text = [](int64_t start, int64_t end) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%04llX-0x%04llX", static_cast<unsigned long long>(start),
                      static_cast<unsigned long long>(end));
        return std::string(text);
    };

    // This test has to come first: the buffer indexes further down are only in range when all 4
    // bytes lie in one memory.
    if (memory_holding(first, last) < 0)
        return std::string(prefix) + " is not in the device's code or information memory (4 bytes)";
    // The restore of the preserved range would write over the number.
    if (opts.write_file && opts.calibration_given && overlaps(opts.cal_start, opts.cal_end))
        return std::string(prefix) + " overlaps the calibration range " + range_text(opts.cal_start, opts.cal_end) +
               " that the session preserves (4 bytes)";
    const int64_t vector = MSP430_RESET_VECTOR;
    const int64_t vector_end = vector + int64_t{MSP430_RESET_VECTOR_SIZE} - 1;
    if (overlaps(vector, vector_end))
        return std::string(prefix) + " overlaps the reset vector at " + range_text(vector, vector_end) +
               " (4 bytes)";
    // /li keeps the locked segment from being written: the number would be
    // taken and then fail the verification.
    if (opts.lock_info && opts.device.has_info_memory())
    {
        const device_properties& dev = opts.device;
        const LockedSegment locked =
            LockedInfoSegment(dev.name, dev.info_start, dev.info_start + dev.info_size - 1);
        if (locked.bPresent && overlaps(locked.nFirst, locked.nLast))
            return std::string(prefix) + " lies in the locked information segment " +
                   range_text(locked.nFirst, locked.nLast) + ", which /li keeps from being written; drop /li "
                   "or put the number elsewhere (4 bytes)";
    }
    // A number over the image's own bytes would replace code or vectors.
    if (file)
    {
        const bool in_code = memory_holding(first, last) == opts.device.code_start;
        const buffer& image = in_code ? file->code : file->info;
        const buffer& filled = in_code ? file->code_filled : file->info_filled;
        const int64_t base = in_code ? opts.device.code_start : opts.device.info_start;
        std::string held;
        for (int64_t a = first; a <= last; ++a)
        {
            const size_t i = static_cast<size_t>(a - base);
            char byte[4];
            // Shows the place as the file has it, with -- for a byte the file does not give, for
            // example " 12 34 -- --".
            std::snprintf(byte, sizeof byte, " %02X", filled[i] ? image[i] : 0xFF);
            held += filled[i] ? byte : " --";
        }
        bool taken = false;
        for (int64_t a = first; a <= last; ++a)
        {
            const size_t i = static_cast<size_t>(a - base);
            // A filled byte of 0xFF counts as free, so a file may spell out the number's place as
            // FF bytes and still pass.
            taken = taken || (filled[i] && image[i] != 0xFF);
        }
        if (taken)
            return std::string(prefix) + " lies over bytes the file \"" + opts.file_name + "\" holds there (" +
                   range_text(first, last) + ":" + held + "), which the number would replace (4 bytes)";
    }
    // Some numbers there lock JTAG for good.
    const ChipFacts* chip = FindChip(opts.device.name);
    // The test is skipped for a part the catalogue does not know or lists with a negative
    // signature address.
    if (chip != nullptr && chip->nJtagSignature >= 0 && overlaps(chip->nJtagSignature, chip->nJtagSignature + 3))
        return std::string(prefix) + " overlaps the JTAG signature at " +
               range_text(chip->nJtagSignature, chip->nJtagSignature + 3) +
               ", where a number can lock JTAG for good (4 bytes)";
    return {};
}

std::string programming_session::put_serial_number(session_file& f)
{
    const device_properties& dev = opts.device;
    const int64_t first = opts.serial_address;
    const bool in_code = memory_holding(first, first + 3) == dev.code_start;
    buffer& image = in_code ? f.code : f.info;
    buffer& filled = in_code ? f.code_filled : f.info_filled;
    int& loaded = in_code ? f.code_loaded : f.info_loaded;
    const int64_t offset = first - (in_code ? dev.code_start : dev.info_start);

    uint32_t number = 0;
    try
    {
        // The number is taken before the image is touched, so on an error the image, its filled
        // marks and the loaded flag stay as they were.
        number = take_serial_number(opts.serial_file, serial_lock_wait);
    }
    catch (const std::string& error)
    {
        return error;
    }
    this_session().serial_number = number;
    for (int i = 0; i < 4; ++i)
    {
        // For 0x12345678 the shifts 0, 8, 16, 24 store 78 56 34 12; big-endian order uses 24, 16,
        // 8, 0 and stores 12 34 56 78. The cast keeps the low 8 bits of each shifted value.
        const int shift = opts.serial_big_endian ? 24 - 8 * i : 8 * i;
        image[static_cast<size_t>(offset + i)] = static_cast<unsigned char>(number >> shift);
        filled[static_cast<size_t>(offset + i)] = 1;
    }
    // The file may have held nothing for this memory. Without the flag, steps that go by what the
    // file held would pass over the number.
    loaded = 1;
    char text[96];
    std::snprintf(text, sizeof text, "Serial number %u goes to 0x%llX.\n", number,
                  static_cast<unsigned long long>(first));
    out << text << std::flush;
    return {};
}
