#include "state_journal.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "state_files.h"

namespace msp430sim {

namespace fs = std::filesystem;

namespace {

// The journal: magic, u64 length of the whole journal, u64 generation of
// the memory file, u64 length and bytes of the settings before the save,
// u64 count of ranges, each u64 offset, u64 length and the bytes the save
// replaces there, and the end mark. Only a journal that is whole (its
// length and end mark agree) was finished before the memory file was
// touched; one that is not was left by a save that changed nothing yet.
constexpr char kJournalMagic[] = "msp430sim journal 1\n";
constexpr char kJournalEnd[] = "complete";

void put_u64(std::string& out, uint64_t value)
{
    char bytes[8];
    std::memcpy(bytes, &value, 8);
    out.append(bytes, 8);
}

struct journal_range
{
    uint64_t offset = 0;
    uint64_t length = 0;
    const char* bytes = nullptr;
};

struct journal
{
    int64_t generation = 0;
    std::string settings;
    std::vector<journal_range> ranges;
};

bool parse_journal(const std::string& text, journal& j)
{
    size_t pos = 0;
    auto take = [&](uint64_t& value) {
        if (text.size() - pos < 8)
            return false;
        std::memcpy(&value, text.data() + pos, 8);
        pos += 8;
        return true;
    };
    const size_t magic = sizeof kJournalMagic - 1, endMark = sizeof kJournalEnd - 1;
    if (text.size() < magic + endMark || text.compare(0, magic, kJournalMagic) != 0 ||
        text.compare(text.size() - endMark, endMark, kJournalEnd) != 0)
        return false;
    pos = magic;
    uint64_t total = 0, generation = 0, settingsLength = 0, count = 0;
    if (!take(total) || total != text.size() || !take(generation) || !take(settingsLength) ||
        settingsLength > text.size() - pos)
        return false;
    j.generation = static_cast<int64_t>(generation);
    j.settings = text.substr(pos, settingsLength);
    pos += settingsLength;
    if (!take(count))
        return false;
    for (uint64_t i = 0; i < count; ++i)
    {
        journal_range r;
        if (!take(r.offset) || !take(r.length) || r.length > text.size() - pos)
            return false;
        r.bytes = text.data() + pos;
        pos += r.length;
        j.ranges.push_back(r);
    }
    return pos + endMark == text.size();
}

}  // namespace

std::string journal_text(int64_t generation, const std::string& settingsBefore,
                         const std::vector<memory_range>& ranges, int fd, const fs::path& memory)
{
    std::string text(kJournalMagic);
    put_u64(text, 0);  // the length, known at the end
    put_u64(text, static_cast<uint64_t>(generation));
    put_u64(text, settingsBefore.size());
    text += settingsBefore;
    put_u64(text, ranges.size());
    for (const memory_range& r : ranges)
    {
        put_u64(text, r.offset);
        put_u64(text, r.length);
        const size_t at = text.size();
        text.resize(at + r.length);
        pread_all(fd, text.data() + at, r.length, r.offset, memory);
    }
    text += kJournalEnd;
    const uint64_t total = text.size();
    std::memcpy(text.data() + sizeof kJournalMagic - 1, &total, 8);
    return text;
}

void undo_unfinished_save(const state_dir& folder)
{
    std::string text;
    if (!read_file(folder, kJournalFile, text))
        return;
    journal j;
    if (parse_journal(text, j))
    {
        save_step("undo");
        const std::string name = memory_name(j.generation);
        const file_handle fd = open_in(folder, name, O_RDWR);
        // A memory file that is gone has nothing to put back; the settings
        // then tell the next reader so, and msp430sim new can start afresh.
        if (!fd.is_open() && errno != ENOENT)
            throw std::runtime_error(system_error_text("Cannot open", folder / name));
        for (const journal_range& r : j.ranges)
            if (fd.is_open())
                pwrite_all(fd.get(), r.bytes, r.length, r.offset, folder / name);
        std::string now;
        if (!read_file(folder, kStateFile, now) || now != j.settings)
            replace_file(folder, kStateFile, j.settings);
    }
    remove_in(folder, kJournalFile);
}

}  // namespace msp430sim
