#pragma once
// The programming file as this session reads it. The file is copied once
// into memory that only this process holds, its SHA-256 is taken from the
// same bytes, and the file readers read the copy: a file replaced or
// rewritten while the session runs cannot make the record name bytes the
// board never got, nor give a verification other bytes than the write.

#include <optional>
#include <string>

class input_snapshot
{
public:
    input_snapshot() = default;
    input_snapshot(const input_snapshot&) = delete;
    input_snapshot& operator=(const input_snapshot&) = delete;
    ~input_snapshot();

    // Copies the regular file path; false when it cannot be opened or
    // copied, and the readers are then left to open path and say why.
    bool take(const std::string& path);
    // What a reader opens: the copy once taken.
    const std::string& name() const { return copy_name; }
    // The copy's SHA-256, 64 lower-case hex digits.
    const std::string& digest() const { return sha; }

private:
    int fd = -1;
    std::string copy_name;
    std::string sha;
};
