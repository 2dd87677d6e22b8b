/*
 * Finds the boot loader password the user gave and turns it into 32 bytes. The environment
 * variable goes before the saved setting; the chosen text is then tried as a file reference, the
 * word erased and hexadecimal digits, in that order. The result carries the bytes or an error
 * sentence, and neither when no value was given.
 */
#include "password_source.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "libraryselection.h"
#include "password_file.h"

namespace bsl {

namespace {

// The text without its blanks: a value copied with spaces or a line end
// reads as typed.
std::string Compact(const std::string& strText)
{
    std::string strOut;
    for (char c : strText)
        if (!std::isspace(static_cast<unsigned char>(c)))
            strOut += c;
    return strOut;
}

std::string Trimmed(const std::string& strText)
{
    const size_t nFirst = strText.find_first_not_of(" \t\r\n");
    if (nFirst == std::string::npos)
        return {};
    return strText.substr(nFirst, strText.find_last_not_of(" \t\r\n") - nFirst + 1);
}

std::optional<Bytes> FromDigits(const std::string& strValue)
{
    std::string digits;
    for (char c : strValue)
    {
        // Colons and commas may separate the bytes, so FF:E0 reads as FFE0; the x of a 0x prefix
        // is no hexadecimal digit and rejects the whole value.
        if (c == ':' || c == ',')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        digits += c;
    }
    if (digits.size() != 2 * kPasswordBytes)
        return std::nullopt;
    Bytes bytes;
    for (size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

}  // namespace

GivenPassword FindGivenPassword()
{
    GivenPassword given;
    std::string strValue;
    // An empty variable counts as unset and lets the setting be read; one that holds only blanks
    // is still chosen and ends below as no password.
    if (const char* psz = std::getenv("MSP430_BSL_PASSWORD"); psz != nullptr && *psz != '\0')
    {
        strValue = psz;
        given.strSource = "MSP430_BSL_PASSWORD";
    }
    else if (strValue = TargetSettingValue("bsl_password"); !strValue.empty())
    {
        given.strSource = "bsl_password= in " + TargetSettingPath();
        given.bSaved = true;
    }
    // A file name keeps its blanks; only the ends are trimmed.
    const std::string strTrimmed = Trimmed(strValue);
    strValue = Compact(strValue);
    // Past this check some character is not blank, so strTrimmed is not empty either and its first
    // character can be read.
    if (strValue.empty())
        return given;

    if (strTrimmed[0] == '@')
    {
        std::filesystem::path file(Trimmed(strTrimmed.substr(1)));
        if (file.empty())
            given.strError = "@ names no file";
        else
        {
            // With the settings in /cfg/target.conf, a saved @app.hex becomes /cfg/app.hex; an
            // absolute path stays as given.
            if (given.bSaved && file.is_relative())
                file = std::filesystem::path(TargetSettingPath()).parent_path() / file;
            given.bytes = ReadPasswordFile(file.string(), given.strError);
        }
    }
    else if (strValue == "erased")
        given.bytes = Bytes(kPasswordBytes, 0xFF);
    else if (auto digits = FromDigits(strValue))
        given.bytes = std::move(digits);
    else
        given.strError = "it is neither 64 hexadecimal digits nor the word erased, nor @FILE naming a file";
    // The branches above leave only the bare reason; the source is named around it here, once for
    // all of them.
    if (!given.strError.empty())
        given.strError =
            "The boot loader password of " + given.strSource + " cannot be used: " + given.strError + ".";
    return given;
}

std::string PasswordHowTo(bool bEraseOpens)
{
    return "Give the chip's interrupt vectors (0xFFE0-0xFFFF) as the password: MSP430_BSL_PASSWORD=@FILE "
           "(the image last programmed: Intel HEX, TI-TXT or ELF), the 64 hexadecimal digits of those 32 "
           "bytes or the word erased for an erased chip; or bsl_password=@FILE in " +
           TargetSettingPath() +
           (bEraseOpens
                ? "; or erase all memory first (zelkon-cli /eall, Tarvon's Erase), which opens the boot "
                  "loader without it."
                : ".");
}

}  // namespace bsl
