/*
 * Keeps one line of hexadecimal digits per serial port in a text file. RecordVectors loads the
 * whole file into a map, changes one entry and writes everything back, while LastVectors reads the
 * file afresh and turns the digits into bytes. Nothing is cached between calls, and file errors
 * are not reported: a lookup gives nullopt and a store leaves the old record.
 */
#include "vector_record.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "filelocations.h"
#include "password_source.h"

namespace bsl {

namespace fs = std::filesystem;

namespace {

std::string RecordPath()
{
    const std::string strDir = UserConfigDirectory();
    return strDir.empty() ? std::string() : (fs::path(strDir) / "bsl_vectors").string();
}

std::map<std::string, std::string> ReadRecords(const std::string& strPath)
{
    std::map<std::string, std::string> records;
    std::ifstream in(strPath);
    std::string strLine;
    while (std::getline(in, strLine))
    {
        std::istringstream fields(strLine);
        std::string strPort, strDigits;
        // A line with a missing field or the wrong number of digits is skipped, so the next
        // rewrite drops it. If a port occurs twice, the later line wins.
        if (fields >> strPort >> strDigits && strDigits.size() == 2 * kPasswordBytes)
            records[strPort] = strDigits;
    }
    return records;
}

}  // namespace

std::string VectorDigits(const Bytes& vectors)
{
    std::string strText;
    char digits[3];
    for (uint8_t b : vectors)
        std::snprintf(digits, sizeof digits, "%02X", b), strText += digits;
    return strText;
}

std::optional<Bytes> LastVectors(const std::string& strPort)
{
    const std::string strPath = RecordPath();
    if (strPath.empty())
        return std::nullopt;
    const auto records = ReadRecords(strPath);
    const auto it = records.find(strPort);
    if (it == records.end())
        return std::nullopt;
    Bytes bytes;
    for (size_t i = 0; i < it->second.size(); i += 2)
    {
        unsigned int n = 0;
        // The width of 2 stops the scan after one pair: "1AFF" gives 1A at i = 0 and FF at i = 2.
        if (std::sscanf(it->second.c_str() + i, "%2x", &n) != 1)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(n));
    }
    return bytes;
}

void RecordVectors(const std::string& strPort, const Bytes& vectors)
{
    const std::string strPath = RecordPath();
    if (strPath.empty() || strPort.empty())
        return;
    auto records = ReadRecords(strPath);
    const std::string strDigits = VectorDigits(vectors);
    // For a new port, operator[] adds an empty string, which differs from non-empty digits, so the
    // write goes ahead.
    if (records[strPort] == strDigits)
        return;
    records[strPort] = strDigits;
    std::error_code error;
    fs::create_directories(fs::path(strPath).parent_path(), error);
    // Written beside and renamed over it: a reader never sees half a file.
    const std::string strTemp = strPath + ".new";
    {
        std::ofstream out(strTemp, std::ios::trunc);
        for (const auto& [port, digits] : records)
            out << port << ' ' << digits << '\n';
        // Flushing brings out write errors, and a failed open, before the rename can replace the
        // old record.
        if (!out.flush())
            return;
    }
    fs::rename(strTemp, strPath, error);
}

}  // namespace bsl
