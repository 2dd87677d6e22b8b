#pragma once
// The locked (protectable) information segment of an MSP430: segment A of
// the F2xx/G2xx-type families, where the factory keeps the clock
// calibration, and of the 5xx/6xx flash families. The F1xx family, the F4xx
// parts with 128-byte information segments and the FRAM parts have none.
// Chips of the table of parts (chipcatalog.h) answer from it; for a chip a
// user added to tardev.ini the general rule stays: the top segment.

#include <cstdint>
#include <string>

// Bytes per information segment: the table's for known chips (FRAM: 1);
// else 128 on the F1xx and F4xx families and on chips with 512 bytes of
// information memory, else 64.
int32_t InfoSegmentSize(const std::string& strModel, int32_t nInfoSize);

struct LockedSegment
{
    int32_t nFirst;
    int32_t nLast;
    bool bPresent;  // false: the chip protects no segment (nFirst, nLast meaningless)
};

// The locked segment of the named chip whose information memory is
// nInfoFirst..nInfoLast; for an unknown chip the top segment of that memory
// (the whole memory when it is smaller than one segment).
LockedSegment LockedInfoSegment(const std::string& strModel, int32_t nInfoFirst, int32_t nInfoLast);
