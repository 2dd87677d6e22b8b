// Saving one access's changes: nothing when nothing changed, the settings
// alone, the changed bytes in place under a journal, or a whole new memory
// file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "state_files.h"
#include "state_journal.h"
#include "state_text.h"
#include "stored_state.h"

namespace msp430sim {

namespace fs = std::filesystem;

namespace {

// Settings on their way to chip.state; a killed save can leave one, which
// the next save into a new memory file removes.
const std::string kSettingsTemp = std::string(kStateFile) + ".tmp";

// What a commit has to write, as far as it can be told before writing.
struct pending_save
{
    bool any = false;       // anything changed at all
    bool in_place = false;  // the memories are still the mapped memory file
    std::vector<memory_range> ranges;
    size_t changed_bytes = 0;
};

void write_journal(const state_dir& folder, const std::string& text)
{
    write_new_file(folder, kJournalFile, {{text.data(), text.size()}});
    save_step("journal");
}

// The settings are written aside under a name of their own first.
std::string write_settings_temp(const state_dir& folder, const std::string& text)
{
    std::string temp = write_temp_file(folder, kSettingsTemp, {{text.data(), text.size()}});
    save_step("settings");
    return temp;
}

void write_ranges(int fd, const std::vector<memory_range>& ranges, const fs::path& memory)
{
    for (const memory_range& r : ranges)
    {
        pwrite_all(fd, r.bytes, r.length, r.offset, memory);
        save_step("memory");
    }
}

void rename_settings(const state_dir& folder, const std::string& temp)
{
    rename_over(folder, temp, kStateFile);
    save_step("renamed");
}

void remove_journal(const state_dir& folder)
{
    if (!remove_in(folder, kJournalFile))
    {
        errno = ENOENT;
        throw std::runtime_error(system_error_text("Cannot remove", folder / kJournalFile));
    }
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
void roll_back(const state_dir& folder, const std::string& temp)
{
    try
    {
        if (!temp.empty())
            remove_in(folder, temp);
        undo_unfinished_save(folder);
    }
    catch (const std::exception&)
    {
        // The journal stays; the next access undoes the save.
    }
}

// The journal first, then the new settings aside, the bytes in place, the
// settings renamed into place, and the journal gone: the save is done.
void save_in_place(const state_dir& folder, const memory_mapping& map, int64_t generation,
                   const std::string& settingsBefore, const std::string& settingsText,
                   const std::vector<memory_range>& ranges)
{
    const std::string name = memory_name(generation);
    const fs::path memory = folder / name;
    const file_handle fd = open_in(folder, name, O_RDWR);
    if (!fd.is_open())
        throw std::runtime_error(system_error_text("Cannot write", memory));
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        throw std::runtime_error(system_error_text("Cannot write", memory));
    if (static_cast<uint64_t>(st.st_size) < map.size())
        throw cut_short(memory);
    write_journal(folder, journal_text(generation, settingsBefore, ranges, fd.get(), memory));
    const bool newSettings = settingsText != settingsBefore;
    std::string temp;
    try
    {
        if (newSettings)
            temp = write_settings_temp(folder, settingsText);
        write_ranges(fd.get(), ranges, memory);
        if (newSettings)
            rename_settings(folder, temp);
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
    int64_t last_generation = 0;         // of the memory files there
    std::vector<std::string> leftovers;  // memory files and settings temporaries
};

folder_contents list_folder(const state_dir& folder)
{
    folder_contents contents;
    for (const std::string& name : list_names(folder))
    {
        const int64_t n = memory_generation(name);
        contents.last_generation = std::max(contents.last_generation, n);
        if (n >= 0 || name.rfind(kSettingsTemp, 0) == 0)
            contents.leftovers.push_back(name);
    }
    return contents;
}

void write_memory_file(const state_dir& folder, const std::string& name, const chip_state& chip)
{
    write_new_file(folder, name,
                   {{chip.code.data(), chip.code.size()},
                    {chip.info.data(), chip.info.size()},
                    {chip.ram.data(), chip.ram.size()}});
    save_step("memory file");
}

// Older memory files, and what killed programs left, are no longer named.
void remove_leftovers(const state_dir& folder, const std::vector<std::string>& leftovers)
{
    for (const std::string& name : leftovers)
    {
        try
        {
            remove_in(folder, name);
        }
        catch (const std::exception&)
        {
            // Left for a later save to remove.
        }
    }
}

}  // namespace

std::runtime_error cut_short(const fs::path& memory)
{
    return std::runtime_error(
        "The memory file \"" + memory.string() +
        "\" was cut short while in use, by a program that ignores the simulator's lock");
}

void save_settings(const state_dir& folder, const std::string& text, file_handle* kept)
{
    const std::string temp = write_temp_file(folder, kSettingsTemp, {{text.data(), text.size()}}, kept);
    save_step("settings");
    rename_settings(folder, temp);
}

void state_access::commit()
{
    stored& s = *m_stored;
    const chip_state& chip = this->chip();
    if (s.committed)
        throw std::logic_error("a state access saves once");
    s.committed = true;
    const state_dir& folder = m_lock.folder();
    if (s.map.cut_short())
        throw cut_short(folder / memory_name(s.generation));
    const pending_save save = what_changed(chip, s);
    if (!save.any)
        return;
    // A new memory file costs one write of the whole; in place, the journal
    // and the file each take the changed bytes once.
    if (!save.in_place || save.changed_bytes * 2 > s.map.size())
        save_whole(folder, chip);
    else if (save.ranges.empty())
        save_settings(folder, format_settings(chip, s.generation));
    else
        save_in_place(folder, s.map, s.generation, s.text, format_settings(chip, s.generation), save.ranges);
}

void state_access::replace(const chip_state& chip)
{
    save_whole(m_lock.folder(), chip);
}

void save_whole(const state_dir& folder, const chip_state& chip)
{
    const folder_contents before = list_folder(folder);
    const int64_t generation = before.last_generation + 1;
    const std::string memory = memory_name(generation);
    if (chip.has_chip)
        write_memory_file(folder, memory, chip);
    try
    {
        rename_settings(folder, write_settings_temp(folder, format_settings(chip, generation)));
    }
    catch (...)
    {
        ::unlinkat(folder.fd(), memory.c_str(), 0);
        throw;
    }
    remove_leftovers(folder, before.leftovers);
}

}  // namespace msp430sim
