#pragma once
// Opening an input file for reading, refusing at once what is not a regular
// file: a folder, a named pipe or a socket would fail later, or block the
// program forever while it waits for a writer.

#include <cstdio>
#include <string>

// The file opened for binary reading, or nullptr with errno set (EISDIR for
// a folder, EINVAL for any other file that is not a regular one).
std::FILE* OpenRegularFile(const std::string& path);

// The user's words for an errno of a failed open or save; EINVAL, which the
// file code uses for a node that is no regular file, reads as such.
std::string FileErrorText(int error);
