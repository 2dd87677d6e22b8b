#pragma once
// A file's first bytes tell its format plainly enough to catch the usual
// mix-up, a file named for one format that holds another (an Intel HEX file
// saved as .txt). The readers would then fail with a text about a record or
// an address; this names the mix-up instead.

#include <string>

#include "hexfile.h"

// The text format the file's content plainly is, when it is not the one its
// name says: "Intel HEX" or "TI-TXT". Empty when the content fits the name,
// is ELF (read as ELF under any name), says nothing plain (binary images may
// start with anything), or the file cannot be read.
std::string PlainFormatOtherThan(const std::string& strPath, CHexFile::Format named);

// "TI-TXT", "Intel HEX", ...: the format's name as the texts say it.
const char* FormatName(CHexFile::Format format);
