#pragma once
// One programming session of zelkon-cli: connect to the probe, run the
// requested operations in their fixed order, then the post-session actions.
// Every failure leaves through report_error, which closes the connection and
// throws the error text (a std::string) for main to print.

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli_options.h"
#include "messagebox.h"
#include "preserved_range.h"
#include "target_error.h"

// Why a step of the session failed: a library call (with the library's
// error, taken once when the call failed) or something the program found
// itself (with the cause in words).
struct step_failure
{
    std::string message;  // empty: no failure
    bool library = false;
    TargetError error;
    std::string cause;

    explicit operator bool() const { return !message.empty(); }
};

// The calibration range's fault, if it has one: it must lie wholly in one
// of the two memories (inside_a_memory) and not end before it starts.
step_failure calibration_range_failure(int64_t first, int64_t last, bool inside_a_memory);

// Said instead of an information-memory step (blank check, read) on a chip
// that has none (several small FRAM parts).
inline constexpr const char* no_info_memory = "The device has no information memory.\n";

// The failure of the verify that follows a write, and what a stop leaves
// once the file is written.
inline constexpr const char* written_verify_failure = "Could not verify written data!";
inline constexpr const char* written_not_verified =
    "Stopped after the write: the file is written but not verified.";

class programming_session
{
public:
    // boxes shows the file code's messages; out receives the console lines.
    programming_session(const cli_options& options, CMessageBox& boxes, std::ostream& out);

    void run();
    void connect();
    void finish();
    // A failed library call: the library's text goes on the second line.
    [[noreturn]] void report_error(const std::string& message, bool close);
    [[noreturn]] void report_error(const std::string& message, const TargetError& error, bool close);
    // A failure the program found itself: the cause, if any, goes on the
    // second line instead of a library text that would have nothing to do
    // with it.
    [[noreturn]] void report_finding(const std::string& message, const std::string& cause, bool close);
    [[noreturn]] void report(const step_failure& failure, bool close);
    // A step boundary: when a stop signal came, the session ends here the
    // way a failed step ends it (preserved range back, connection closed).
    void stop_point();

    // Length of each of the four waits of the fuse countdown: one second,
    // fixed when the program is built.
    std::chrono::milliseconds fuse_wait;
    // How long a session waits for another one to let go of the serial
    // number file before it gives up.
    std::chrono::milliseconds serial_lock_wait;

private:
    using buffer = std::vector<unsigned char>;

    // The file as read before the session connected: both memories' images
    // (0xFF where the file has nothing), which of their bytes the file gave,
    // and whether it held any byte for each memory.
    struct session_file
    {
        buffer code, info, code_filled, info_filled;
        int code_loaded = 0;
        int info_loaded = 0;
    };
    // Lock words an image carries, kept back from the write until the
    // fuse countdown has run out (/blowjtag).
    struct held_lock
    {
        int64_t address = -1;
        unsigned char bytes[4] = {};
    };

    cli_options opts;
    CMessageBox& boxes;
    std::ostream& out;
    // The calibration range as read from the chip, while the write that is
    // to put it back has not done so.
    std::optional<PreservedRange> preserved;
    // Why the last load_file failed, in the reader's words.
    std::string file_error;
    // What the session has done to the chip so far, said when a stop
    // signal ends it: which step it stopped after and what that leaves.
    std::string chip_now = "Stopped before the chip was changed.";
    // Set once the fuse is blown: the chip answers no JTAG any more.
    bool secured = false;
    std::optional<session_file> file;
    held_lock lock_words;
    // The catalogue part the library identified the chip as (empty: none
    // known): the JTAG lock guard looks at the chip found, not at /d=.
    std::string found_part;

    void run_operations();
    // /password=: opens the chip with it and copies its device record;
    // false when no password was given.
    bool identify_with_password(char* buffer, int32_t count);
    [[noreturn]] void report_identify_error();
    // An image that sets the FRAM chip's JTAG password, without /setpassword.
    step_failure jtag_password_failure() const;
    // Everything that can fail without the chip, checked before the probe
    // is opened: the file (read once, here), the calibration range and the
    // serial number's place. Warns of an erase that takes factory data.
    void check_before_connect();
    void warn_of_lost_calibration();
    // /w with /li: the file's bytes in the locked segment, if it has any.
    step_failure locked_segment_failure() const;
    // Whether the chip on the probe is the chosen part, by the device record
    // the library filled when it identified the chip (/anydevice: go on
    // after the warning; a record that cannot be read always stops).
    void check_chip_identity(const char* record, int32_t count);
    // The memory a range lies wholly in, by its first address; -1: neither.
    int32_t memory_holding(int64_t first, int64_t last) const;
    // Puts the preserved range back where the chip lost it and says so;
    // false when that failed (the bytes are then printed for the user).
    bool restore_preserved();
    void set_info_lock();
    void read_to_file();
    void erase_and_blank_check();
    void write_file();
    void verify_file();
    void blow_fuse();
    // True when the range is blank, false when the library found it is not;
    // any other failure of the check ends the session.
    bool is_blank(int32_t address, int32_t length, const std::string& memory);

    // Closes the connection (first putting back what the session preserved)
    // before an error leaves the session.
    void close_for_error();
    // Loads opts.file_name into the two area buffers; false when the file
    // could not be read (file_error then holds the reader's reason). Sets
    // the two flags to what the file held.
    // Says which memory a verification leaves out because the file had none of it.
    void warn_unverified_sections(int code_loaded, int info_loaded);
    bool load_file(buffer& code, buffer& info, int& code_loaded, int& info_loaded,
                   buffer* code_filled = nullptr, buffer* info_filled = nullptr);
    step_failure input_file_failure() const;
    step_failure write_steps(session_file& f);
    step_failure read_calibration(buffer& code, buffer& info);
    // /li: the chip's locked segment into the information memory's image.
    step_failure read_locked_segment(buffer& info);
    // Where the file's image holds the JTAG lock words (-1: nowhere).
    int64_t jtag_lock_in(const session_file& f) const;
    // /blowjtag with an image that locks JTAG: its lock words are taken
    // out of the image, to be written after the countdown.
    void hold_back_lock_words(session_file& f);
    void write_held_lock_words();
    // Reads an area of the device and compares it with expected; a failure
    // named message when the read fails or the bytes differ.
    step_failure compare_with_device(int32_t address, const buffer& expected, const std::string& message);

    // /serial=: takes the next number from the serial number file and puts
    // it into the image (marking its bytes filled and its memory written);
    // returns the error text, or an empty text.
    std::string put_serial_number(session_file& f);
    // Why the serial number's 4 bytes cannot go where /serial= puts them;
    // empty when they can.
    std::string serial_place_error() const;
    // /fast: writes (and with /v reads back) only the filled runs of the
    // memories the file held; returns the failed step, if any.
    step_failure write_filled_runs(session_file& f);
    void verify_filled_runs();
};
