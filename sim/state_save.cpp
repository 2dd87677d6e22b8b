// Saving one access's changes: nothing when nothing changed, the settings
// alone, the changed bytes in place under a journal, or a whole new memory
// file.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "state_files.h"
#include "state_journal.h"
#include "state_text.h"
#include "stored_state.h"

namespace msp430sim {

namespace fs = std::filesystem;

namespace {

// What a commit has to write, as far as it can be told before writing.
struct pending_save
{
    bool any = false;       // anything changed at all
    bool in_place = false;  // the memories are still the mapped memory file
    std::vector<memory_range> ranges;
    size_t changed_bytes = 0;
};

void write_journal(const fs::path& folder, const std::string& text)
{
    write_new_file(folder / kJournalFile, {{text.data(), text.size()}});
    save_step("journal");
}

void write_settings_temp(const fs::path& temp, const std::string& text)
{
    write_new_file(temp, {{text.data(), text.size()}});
    save_step("settings");
}

void write_ranges(int fd, const std::vector<memory_range>& ranges, const fs::path& memory)
{
    for (const memory_range& r : ranges)
    {
        pwrite_all(fd, r.bytes, r.length, r.offset, memory);
        save_step("memory");
    }
}

void rename_settings(const fs::path& temp, const fs::path& folder)
{
    rename_over(temp, folder / kStateFile);
    save_step("renamed");
}

void remove_journal(const fs::path& folder)
{
    const fs::path path = folder / kJournalFile;
    if (::unlink(path.c_str()) != 0)
        throw std::runtime_error(system_error_text("Cannot remove", path));
    save_step("journal removed");
}

pending_save what_changed(const chip_state& chip, const state_access::stored& s)
{
    pending_save save;
    const memory_block* blocks[3] = {&chip.code, &chip.info, &chip.ram};
    bool memoryChanged = false, sameMemories = true;
    for (int i = 0; i < 3; ++i)
    {
        sameMemories = sameMemories && blocks[i]->data() == s.original[i] && blocks[i]->size() == s.sizes[i];
        memoryChanged = memoryChanged || blocks[i]->changed();
    }
    memoryChanged = memoryChanged || !sameMemories;
    save.any = memoryChanged || format_settings(chip, 0) != s.settings;
    save.in_place = s.version == 3 && s.map.base() != nullptr && chip.has_chip && sameMemories &&
                    chip.code.is_window() && chip.info.is_window() && chip.ram.is_window();
    if (!save.any || !save.in_place)
        return save;
    for (const memory_block* block : blocks)
    {
        const uint64_t base = static_cast<uint64_t>(block->data() - s.map.base());
        for (const auto& [first, end] : block->changed_ranges())
        {
            save.ranges.push_back({base + first, end - first, block->data() + first});
            save.changed_bytes += end - first;
        }
    }
    return save;
}

// A save in place that failed half way: its bytes go back now, or, when
// that fails too, at the next access, which finds the journal.
void roll_back(const fs::path& folder, const fs::path& temp)
{
    ::unlink(temp.c_str());
    try
    {
        undo_unfinished_save(folder);
    }
    catch (const std::exception&)
    {
        // The journal stays; the next access undoes the save.
    }
}

// The journal first, then the new settings aside, the bytes in place, the
// settings renamed into place, and the journal gone: the save is done.
void save_in_place(const fs::path& folder, int64_t generation, const std::string& settingsBefore,
                   const std::string& settingsText, const std::vector<memory_range>& ranges)
{
    const fs::path memory = memory_path(folder, generation);
    file_handle fd(::open(memory.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.is_open())
        throw std::runtime_error(system_error_text("Cannot write", memory));
    write_journal(folder, journal_text(generation, settingsBefore, ranges, fd.get(), memory));
    const bool newSettings = settingsText != settingsBefore;
    const fs::path temp = settings_temp(folder);
    try
    {
        if (newSettings)
            write_settings_temp(temp, settingsText);
        write_ranges(fd.get(), ranges, memory);
        if (newSettings)
            rename_settings(temp, folder);
        remove_journal(folder);
    }
    catch (...)
    {
        roll_back(folder, temp);
        throw;
    }
}

struct folder_contents
{
    int64_t last_generation = 0;      // of the memory files there
    std::vector<fs::path> leftovers;  // memory files and settings temporaries
};

folder_contents list_folder(const fs::path& folder)
{
    folder_contents contents;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string name = it->path().filename().string();
        const int64_t n = memory_generation(name);
        contents.last_generation = std::max(contents.last_generation, n);
        if (n >= 0 || name.rfind(std::string(kStateFile) + ".tmp", 0) == 0)
            contents.leftovers.push_back(it->path());
    }
    if (ec)
        throw std::runtime_error("Cannot list the folder \"" + folder.string() + "\": " + ec.message());
    return contents;
}

void write_memory_file(const fs::path& memory, const chip_state& chip)
{
    write_new_file(memory, {{chip.code.data(), chip.code.size()},
                            {chip.info.data(), chip.info.size()},
                            {chip.ram.data(), chip.ram.size()}});
    save_step("memory file");
}

// Older memory files, and what killed programs left, are no longer named.
void remove_leftovers(const std::vector<fs::path>& leftovers)
{
    std::error_code ec;
    for (const fs::path& path : leftovers)
        if (fs::is_regular_file(path, ec))
            fs::remove(path, ec);
}

}  // namespace

void state_access::commit()
{
    stored& s = *m_stored;
    const chip_state& chip = this->chip();
    if (s.committed)
        throw std::logic_error("a state access saves once");
    s.committed = true;
    const pending_save save = what_changed(chip, s);
    if (!save.any)
        return;
    // A new memory file costs one write of the whole; in place, the journal
    // and the file each take the changed bytes once.
    if (!save.in_place || save.changed_bytes * 2 > s.map.size())
        save_whole(chip);
    else if (save.ranges.empty())
        replace_settings(m_folder, format_settings(chip, s.generation));
    else
        save_in_place(m_folder, s.generation, s.text, format_settings(chip, s.generation), save.ranges);
}

void state_access::replace(const chip_state& chip)
{
    save_whole(chip);
}

// Writes the memories into a new memory file, then renames settings that
// name it over chip.state; the older memory files go after that.
void state_access::save_whole(const chip_state& chip)
{
    const folder_contents before = list_folder(m_folder);
    const int64_t generation = before.last_generation + 1;
    const fs::path memory = memory_path(m_folder, generation);
    if (chip.has_chip)
        write_memory_file(memory, chip);
    try
    {
        const fs::path temp = settings_temp(m_folder);
        write_settings_temp(temp, format_settings(chip, generation));
        rename_settings(temp, m_folder);
    }
    catch (...)
    {
        ::unlink(memory.c_str());
        throw;
    }
    remove_leftovers(before.leftovers);
}

}  // namespace msp430sim
