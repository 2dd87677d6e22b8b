#pragma once
// The locked information segment of an MSP430: the highest segment of its
// information memory, where the factory keeps the chip's calibration data.

#include <cstdint>
#include <string>

// Bytes per information segment: 128 on the F1xx and F4xx families and on
// chips with 512 bytes of information memory, else 64.
int32_t InfoSegmentSize(const std::string& strModel, int32_t nInfoSize);

struct LockedSegment
{
    int32_t nFirst;
    int32_t nLast;
};

// Whether the named chip has a locked information segment at all: FRAM
// parts, the F1xx family and the ROM and OTP parts keep no factory
// calibration in a protected segment.
bool HasLockedInfoSegment(const std::string& strModel);

// The top segment of the information memory nInfoFirst..nInfoLast of the
// named chip (the whole memory when it is smaller than one segment).
LockedSegment LockedInfoSegment(const std::string& strModel, int32_t nInfoFirst, int32_t nInfoLast);
