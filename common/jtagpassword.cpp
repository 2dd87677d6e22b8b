/*
 * Detects a password signature in an image, and turns the user's text into 16-bit words that
 * JtagPasswordArgument then writes out as one hexadecimal string.
 */
#include "jtagpassword.h"

#include <cstdio>

#include "chipcatalog.h"
#include "hexdigits.h"

namespace {

constexpr unsigned char kSignatureLow = 0xAA;
constexpr unsigned char kSignatureHigh = 0xAA;

}  // namespace

int64_t JtagPasswordInImage(const std::string& strModel, uint32_t nWindowStart, const unsigned char* pBytes,
                            uint64_t nSize, int32_t& nWords)
{
    nWords = 0;
    const ChipFacts* pChip = FindChip(strModel);
    if (pChip == nullptr || pChip->nJtagSignature < 0 || pBytes == nullptr)
        return -1;
    const int64_t nAt = int64_t{pChip->nJtagSignature} - nWindowStart;
    // Only the signature and the length word must lie in the window; the password's own words may
    // be outside it.
    if (nAt < 0 || nAt + 4 > static_cast<int64_t>(nSize))
        return -1;
    if (pBytes[nAt] != kSignatureLow || pBytes[nAt + 1] != kSignatureHigh)
        return -1;
    // Low byte first: 0x02 0x01 gives 0x0102, or 258 words.
    nWords = pBytes[nAt + 2] | pBytes[nAt + 3] << 8;
    return pChip->nJtagSignature;
}

std::optional<std::vector<uint16_t>> ParseJtagPassword(const std::string& strText)
{
    std::string digits;
    size_t p = 0;
    if (strText.size() >= 2 && strText[0] == '0' && (strText[1] == 'x' || strText[1] == 'X'))
        p = 2;
    for (; p < strText.size(); ++p)
    {
        const char c = strText[p];
        if (c == ' ' || c == ',' || c == ':')
        {
            // A separator may only follow complete words: "1234 5678" passes, but "12 34" stops at
            // the blank, though its four digits would pass the check after the loop.
            if (digits.size() % 4 != 0)
                return std::nullopt;
            continue;
        }
        if (hexdigits::Value(c) < 0)
            return std::nullopt;
        digits += c;
    }
    // Empty text, a bare "0x" or separators alone leave no digits and are refused here.
    if (digits.empty() || digits.size() % 4 != 0)
        return std::nullopt;
    std::vector<uint16_t> words;
    for (size_t w = 0; w < digits.size(); w += 4)
    {
        unsigned value = 0;
        // For "1A2B" the value goes 1, 26, 418, 6699 (0x1A2B).
        for (size_t i = w; i < w + 4; ++i)
            value = value * 16 + static_cast<unsigned>(hexdigits::Value(digits[i]));
        words.push_back(static_cast<uint16_t>(value));
    }
    return words;
}

std::string JtagPasswordArgument(const std::vector<uint16_t>& words)
{
    std::string text = "0x";
    for (const uint16_t word : words)
    {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04X", word);
        text += digits;
    }
    return text;
}
