#pragma once
// One chip of the device database as the graphical programmer keeps it: the
// name as written and the first and last address of both memories.

#include <cstdint>
#include <string>

#include "devicedatabase.h"

class CMessageBox;

class CDevice
{
public:
    CDevice() = default;
    // Parses one device line (starting with ":"). The first three numbers are
    // fixed-width: eight characters are skipped after each, whatever was read.
    // A second number of 0 is shown in two "debug" boxes when a message box
    // is given.
    explicit CDevice(const std::string& strLine, CMessageBox* pMessageBox = nullptr);
    virtual ~CDevice() = default;
    CDevice(const CDevice&) = default;
    CDevice& operator=(const CDevice&) = default;

    int32_t GetProgStart() const { return m_nProgStart; }
    int32_t GetProgEnd() const { return m_nProgEnd; }
    int32_t GetDataStart() const { return m_nDataStart; }
    int32_t GetDataEnd() const { return m_nDataEnd; }
    std::string GetName() const { return m_strName; }
    // False for the database's mark of a chip without information memory
    // (an empty data range) and for a line whose data range is reversed.
    bool HasInfoMemory() const { return IsInfoRange(m_nDataStart, m_nDataEnd); }

    // The name part of a device line: from after the ":" to the first blank or tab.
    static std::string NameOfLine(const std::string& strLine);

private:
    int32_t m_nProgStart = 0;
    int32_t m_nProgEnd = 0;
    int32_t m_nDataStart = 0;
    int32_t m_nDataEnd = 0;
    std::string m_strName;
};
