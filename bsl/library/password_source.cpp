#include "password_source.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "libraryselection.h"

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

std::optional<Bytes> FromDigits(const std::string& strValue)
{
    std::string digits;
    for (char c : strValue)
    {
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
    if (const char* psz = std::getenv("MSP430_BSL_PASSWORD"); psz != nullptr && *psz != '\0')
    {
        strValue = psz;
        given.strSource = "MSP430_BSL_PASSWORD";
    }
    else if (strValue = TargetSettingValue("bsl_password"); !strValue.empty())
        given.strSource = "bsl_password= in " + TargetSettingPath();
    strValue = Compact(strValue);
    if (strValue.empty())
        return given;

    if (strValue == "erased")
        given.bytes = Bytes(kPasswordBytes, 0xFF);
    else if (auto digits = FromDigits(strValue))
        given.bytes = std::move(digits);
    else
        given.strError = "it is neither 64 hexadecimal digits nor the word erased";
    if (!given.strError.empty())
        given.strError =
            "The boot loader password of " + given.strSource + " cannot be used: " + given.strError + ".";
    return given;
}

std::string PasswordHowTo(bool bEraseOpens)
{
    return "Give the chip's interrupt vectors (0xFFE0-0xFFFF) as the password: MSP430_BSL_PASSWORD= the "
           "64 hexadecimal digits of those 32 bytes (or the word erased for an erased chip), or the same as "
           "bsl_password= in " +
           TargetSettingPath() +
           (bEraseOpens
                ? "; or erase all memory first (zelkon-cli /eall, Tarvon's Erase), which opens the boot "
                  "loader without it."
                : ".");
}

}  // namespace bsl
