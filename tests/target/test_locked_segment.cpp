// Which information segment a chip locks: the table of parts for the chips
// it knows, the general rule (the top segment) for chips a user added.
#include <gtest/gtest.h>

#include "locked_segment.h"

TEST(LockedSegment, KnownChipsFollowTheTableOthersTheTopSegment)
{
    struct locked_case
    {
        const char* model;
        int32_t infoFirst, infoLast;
        bool present;
        int32_t first, last;
    };
    const locked_case cases[] = {
        {"MSP430G2553", 0x1000, 0x10FF, true, 0x10C0, 0x10FF},
        {"msp430g2553", 0x1000, 0x10FF, true, 0x10C0, 0x10FF},
        {"MSP430F4152", 0x1000, 0x10FF, true, 0x10C0, 0x10FF},  // F41x2: 64-byte segments
        {"MSP430F5529", 0x1800, 0x19FF, true, 0x1980, 0x19FF},
        {"MSP430F149", 0x1000, 0x10FF, false, 0, -1},
        {"MSP430F1211", 0x1000, 0x10FF, false, 0, -1},
        {"MSP430F449", 0x1000, 0x10FF, false, 0, -1},  // F4xx with 128-byte segments
        {"MSP430I2040", 0x1000, 0x13FF, false, 0, -1},
        {"MSP430FR5969", 0x1800, 0x19FF, false, 0, -1},
        {"MSP430FR2311", 0x1800, 0x17FF, false, 0, -1},
        // A user's line that leaves segment A out of the information memory.
        {"MSP430G2553", 0x1000, 0x107F, false, 0, -1},
        // Chips the table does not know keep the general rule.
        {"MYCHIP", 0x1000, 0x10FF, true, 0x10C0, 0x10FF},
        {"MSP430F1999", 0x1000, 0x10FF, true, 0x1080, 0x10FF},
        {"MYCHIP", 0x1800, 0x19FF, true, 0x1980, 0x19FF},
        {"MYCHIP", 0x1000, 0x101F, true, 0x1000, 0x101F},
        {"MYCHIP", 0x1800, 0x17FF, false, 0, -1},
    };
    for (const locked_case& c : cases)
    {
        SCOPED_TRACE(c.model + std::string(" ") + std::to_string(c.infoFirst));
        const LockedSegment segment = LockedInfoSegment(c.model, c.infoFirst, c.infoLast);
        EXPECT_EQ(segment.bPresent, c.present);
        if (c.present)
        {
            EXPECT_EQ(segment.nFirst, c.first);
            EXPECT_EQ(segment.nLast, c.last);
        }
    }
}

TEST(LockedSegment, InformationSegmentSizes)
{
    EXPECT_EQ(InfoSegmentSize("MSP430G2553", 256), 64);
    EXPECT_EQ(InfoSegmentSize("MSP430F149", 256), 128);
    EXPECT_EQ(InfoSegmentSize("MSP430F5529", 512), 128);
    EXPECT_EQ(InfoSegmentSize("MSP430I2040", 1024), 1024);
    EXPECT_EQ(InfoSegmentSize("MSP430FR5969", 512), 1);
    EXPECT_EQ(InfoSegmentSize("MYCHIP", 256), 64);
    EXPECT_EQ(InfoSegmentSize("MYCHIP", 512), 128);
    EXPECT_EQ(InfoSegmentSize("MSP430F4999", 256), 128);
}
