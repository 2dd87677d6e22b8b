#pragma once
// What the one session of this process did, step by step, for its record
// in the production log (/log=). Filled as the session goes whether or not
// a log was asked for; only the log reads it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct session_step
{
    std::string name;
    std::string outcome;  // "ok", "failed", or the finding ("blank", "not blank")
    double ms = 0;
};

// The debug library the session ran on.
struct library_record
{
    std::string path;
    bool simulator = false;
    // The version word the library's open answered; none before it did.
    std::optional<int32_t> version;
};

struct session_record
{
    std::optional<library_record> library;  // none when no library was loaded
    // The digest of the file's bytes as the session read them; none when
    // it read none (or wrote the file: then of the bytes it wrote).
    std::optional<std::string> file_sha256;
    std::vector<session_step> steps;
    uint64_t bytes_written = 0;  // through the library's memory call
    uint64_t bytes_read = 0;
    bool calibration_read = false;  // the /cal= range was copied from the chip
    bool calibration_lost = false;  // ... and could not be put back
    std::optional<uint64_t> serial_number;
    bool fuse_blown = false;
    // The part the library found on the probe, by its device record's name
    // (empty before it was read); the chosen part may differ (/anydevice).
    std::string chip_found;
    // Set by a step that ends in a finding rather than plain success.
    std::string finding;
};

// The record of this process's session.
session_record& this_session();

// Runs one step of the session and records its outcome and duration; an
// error thrown by the step is recorded as "failed" and passed on.
template <typename Step>
void timed_step(const char* name, Step&& step)
{
    session_record& record = this_session();
    const auto start = std::chrono::steady_clock::now();
    const auto add = [&](std::string outcome) {
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        record.steps.push_back({name, std::move(outcome), took.count()});
    };
    record.finding.clear();
    try
    {
        step();
    }
    catch (...)
    {
        add("failed");
        throw;
    }
    add(record.finding.empty() ? "ok" : record.finding);
    record.finding.clear();
}

// Notes the library's version word and counts the bytes the session moves
// through the library's memory call from now on, into this_session().
void count_memory_traffic();
