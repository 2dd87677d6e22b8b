#include "formatguess.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "regularfile.h"

namespace {

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

const char* FormatName(CHexFile::Format format)
{
    switch (format)
    {
    case CHexFile::Format::IntelHex: return "Intel HEX";
    case CHexFile::Format::TiTxt: return "TI-TXT";
    case CHexFile::Format::Binary: return "binary";
    case CHexFile::Format::Elf: return "ELF";
    }
    return "";
}

std::string PlainFormatOtherThan(const std::string& strPath, CHexFile::Format named)
{
    if (named == CHexFile::Format::Binary)
        return {};
    std::unique_ptr<FILE, FileCloser> file(OpenRegularFile(strPath));
    if (file == nullptr)
        return {};
    unsigned char head[64];
    const size_t nRead = std::fread(head, 1, sizeof head, file.get());
    // ELF is read as ELF under any name (the readers know it by these bytes).
    if (nRead >= 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0)
        return {};
    // The first character that is not white space (or a byte order mark).
    size_t i = nRead >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (i < nRead && std::strchr(" \t\r\n", head[i]) != nullptr && head[i] != '\0')
        ++i;
    CHexFile::Format found;
    if (i < nRead && head[i] == ':')
        found = CHexFile::Format::IntelHex;
    else if (i < nRead && head[i] == '@')
        found = CHexFile::Format::TiTxt;
    else
        return {};
    return found == named ? std::string() : FormatName(found);
}
