#include "device.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "messagebox.h"
#include "quotedtext.h"

namespace {

const char* const kBlanks = " \t";

void TrimLeft(std::string& str)
{
    const size_t nPos = str.find_first_not_of(kBlanks);
    str.erase(0, nPos == std::string::npos ? str.size() : nPos);
}

std::string UpTo(const std::string& str, const char* pszStops)
{
    return str.substr(0, str.find_first_of(pszStops));
}

// Base-16 text to a signed 32-bit value the way the database was always
// read: blanks, sign and "0x" accepted, 0 without digits, clamped to 32 bits.
int32_t HexToLong(const std::string& str)
{
    const long long nValue = std::strtoll(str.c_str(), nullptr, 16);
    if (nValue > INT32_MAX)
        return INT32_MAX;
    if (nValue < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(nValue);
}

}  // namespace

std::string CDevice::NameOfLine(const std::string& strLine)
{
    if (strLine.empty())
        return std::string();
    return UpTo(strLine, kBlanks).substr(1);
}

CDevice::CDevice(const std::string& strLine, CMessageBox* pMessageBox)
{
    m_strName = NameOfLine(strLine);

    std::string strRest = strLine.substr(std::min(strLine.size(), m_strName.size() + 1));
    TrimLeft(strRest);
    m_nProgStart = HexToLong(UpTo(strRest, kBlanks));

    strRest.erase(0, 8);
    TrimLeft(strRest);
    m_nProgEnd = HexToLong(UpTo(strRest, kBlanks));
    if (m_nProgEnd == 0 && pMessageBox)
    {
        // Quoted, not echoed: a damaged line may be megabytes of anything.
        pMessageBox->Show(QuotedStart(UpTo(strRest, "\t")), "debug", msgbox::Buttons::Ok, msgbox::Icon::None);
        pMessageBox->Show(QuotedStart(strRest), "debug", msgbox::Buttons::Ok, msgbox::Icon::None);
    }

    strRest.erase(0, 8);
    TrimLeft(strRest);
    m_nDataStart = HexToLong(UpTo(strRest, kBlanks));

    strRest.erase(0, 8);
    TrimLeft(strRest);
    m_nDataEnd = HexToLong(UpTo(strRest, "\r \t"));
    if (m_nDataEnd == 0)
        m_nDataEnd = HexToLong(strRest);
}
