#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "formatguess.h"
#include "hexfile.h"
#include "input_snapshot.h"
#include "programming_session.h"
#include "session_image.h"
#include "session_record.h"
#include "targetops.h"

using namespace session_image;

namespace {

// Every mention of from in text, as to.
std::string renamed(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Passes the reader's messages on and remembers the last one: when the
// reader gives up, that message is its reason. The reader reads the
// session's copy of the file; its messages name the file the user gave.
class remembering_message_box : public CMessageBox
{
public:
    remembering_message_box(CMessageBox& shown, const std::string& copy_name, const std::string& user_name)
        : m_shown(shown), m_copy(copy_name), m_user(user_name)
    {
    }

    msgbox::Answer Show(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                        msgbox::Icon icon) override
    {
        m_last = renamed(text, m_copy, m_user);
        return m_shown.Show(m_last, caption, buttons, icon);
    }

    const std::string& last() const { return m_last; }

private:
    CMessageBox& m_shown;
    const std::string& m_copy;
    const std::string& m_user;
    std::string m_last;
};

// The length of a binary image made for the device: its address space from
// 0 to the higher end of its two memories.
uint64_t binary_image_length(const device_properties& dev)
{
    return std::max<uint64_t>(uint64_t(dev.code_start) + uint64_t(dev.code_size),
                              uint64_t(dev.info_start) + uint64_t(dev.info_size));
}

std::string binary_sizes(const std::string& name, uint64_t length, uint64_t expected)
{
    char range[48];
    std::snprintf(range, sizeof range, "0x0000-0x%04llX", static_cast<unsigned long long>(expected - 1));
    return "The binary image \"" + name + "\" is " + std::to_string(length) +
           " bytes long, but the device's image is " + std::to_string(expected) + " bytes long (addresses " +
           range + ")";
}

const char* const binary_cause = "The device was not touched. A binary image is a copy of the device's "
                                 "address space from address 0: make it for this part.";

}  // namespace

bool programming_session::load_file(buffer& code, buffer& info, int& code_loaded, int& info_loaded,
                                    buffer* code_filled, buffer* info_filled)
{
    // The bytes read are the bytes the record's digest names.
    input_snapshot input;
    const bool taken = opts.file_type != file_type_none && input.take(opts.file_name);
    remembering_message_box reader_boxes(boxes, input.name(), opts.file_name);
    CHexFile image(&reader_boxes);
    set_device_windows(image, opts.device);
    image.m_pProgFilled = code_filled != nullptr && !code_filled->empty() ? code_filled->data() : nullptr;
    image.m_pDataFilled = info_filled != nullptr && !info_filled->empty() ? info_filled->data() : nullptr;
    code_loaded = 0;
    info_loaded = 0;
    int loaded = 0;
    if (taken)
        this_session().file_sha256 = input.digest();
    // A file named for one format that plainly holds another.
    if (taken)
        if (const std::string plain = PlainFormatOtherThan(input.name(), format_of(opts.file_type)); !plain.empty())
        {
            file_error = "it looks like " + plain + ", but its name says " +
                         FormatName(format_of(opts.file_type)) + "; give it the ending of " + plain + " (" +
                         (plain == "TI-TXT" ? ".txt" : ".hex") + ").";
            return false;
        }
    // A binary image made for another part would lose its code (or write
    // nothing at all after the erase): its length must be the device's.
    struct stat st;
    const uint64_t expected = binary_image_length(opts.device);
    const bool binary = taken && opts.file_type == file_type_binary && stat(input.name().c_str(), &st) == 0;
    if (binary && uint64_t(st.st_size) < expected)
        report_finding(binary_sizes(opts.file_name, uint64_t(st.st_size), expected), binary_cause, false);
    if (opts.file_type != file_type_none)
        loaded = image.Read(format_of(opts.file_type), taken ? input.name() : opts.file_name, info.data(),
                            code.data(), &info_loaded, &code_loaded);
    if (opts.file_type == file_type_none)
        file_error = "its name ends in none of .hex, .txt, .bin, .elf and .out";
    else if (!image.SystemError().empty())
        file_error = renamed(image.SystemError(), input.name(), opts.file_name);
    else if (!reader_boxes.last().empty())
        file_error = reader_boxes.last();
    else
        file_error = "the file was rejected";
    // A longer binary image goes on only where its extra bytes are blank.
    if (binary && loaded != 0 && image.OutsideCount() != 0)
    {
        char first[24];
        std::snprintf(first, sizeof first, "0x%04X", image.FirstOutside());
        const std::string outside =
            std::to_string(image.OutsideCount()) +
            " of its bytes outside the device's memories are not 0xFF (the first at " + first + ")";
        if (uint64_t(st.st_size) == expected)
            report_finding("The binary image \"" + opts.file_name + "\" is made for another part: " + outside,
                           binary_cause, false);
        report_finding(binary_sizes(opts.file_name, uint64_t(st.st_size), expected) + ", and " + outside,
                       binary_cause, false);
    }
    // A file made for another chip must not go unnoticed; the session goes on
    // with what the windows took (or fails for want of it).
    if (image.OutsideCount() != 0)
        out << "WARNING: " << image.OutsideText() << "\n" << std::flush;
    return loaded != 0;
}

step_failure programming_session::input_file_failure() const
{
    return {"Could not open input file!",
            false,
            {},
            "The file reader had this to say about \"" + opts.file_name + "\": " + file_error};
}
