// The compiled table of parts: lookup by name, the facts the programs and
// the simulator rely on, and agreement with the shipped tardev.ini.
#include <gtest/gtest.h>

#include <string>

#include "chipcatalog.h"
#include "devicedatabase.h"

TEST(ChipCatalog, LookupIgnoresLetterCaseAndKnowsOnlyTableParts)
{
    for (const char* name : {"MSP430G2553", "msp430g2553", "Msp430G2553"})
    {
        const ChipFacts* chip = FindChip(name);
        ASSERT_NE(chip, nullptr) << name;
        // The three spellings must all lead to the one entry, which keeps the table's own letter
        // case.
        EXPECT_STREQ(chip->szName, "MSP430G2553");
    }
    // Near misses must fail as well: a name one character short or one too long shows that the
    // whole name is compared, not a prefix.
    for (const char* name : {"", "MSP430", "MSP430G255", "MSP430G25533", "MYCHIP", "MSP430C111"})
        EXPECT_EQ(FindChip(name), nullptr) << name;
    EXPECT_NE(FindChip("CC430F5137"), nullptr);
    EXPECT_NE(FindChip("rf430frl152h"), nullptr);
}

TEST(ChipCatalog, FactsOfKnownParts)
{
    struct known
    {
        const char* name;
        ChipMemory memory;
        ChipRange info;
        int32_t infoSegment;
        ChipRange locked;
        // An address for the FRAM parts below and -1 for the flash parts.
        int32_t jtagSignature;
    };
    // An empty range has its last address one below the first, so 0 and -1 give size 0.
    const ChipRange none{0, -1};
    const known cases[] = {
        {"MSP430G2553", ChipMemory::Flash, {0x1000, 0x10FF}, 64, {0x10C0, 0x10FF}, -1},
        {"MSP430F149", ChipMemory::Flash, {0x1000, 0x10FF}, 128, none, -1},
        {"MSP430F1211", ChipMemory::Flash, {0x1000, 0x10FF}, 128, none, -1},
        {"MSP430F449", ChipMemory::Flash, {0x1000, 0x10FF}, 128, none, -1},
        {"MSP430F5529", ChipMemory::Flash, {0x1800, 0x19FF}, 128, {0x1980, 0x19FF}, -1},
        {"MSP430FR5969", ChipMemory::Fram, {0x1800, 0x19FF}, 1, none, 0xFF80},
        {"MSP430FR2311", ChipMemory::Fram, none, 1, none, 0xFF80},
        {"RF430FRL152H", ChipMemory::Fram, none, 1, none, 0xFFD0},
    };
    for (const known& k : cases)
    {
        SCOPED_TRACE(k.name);
        const ChipFacts* chip = FindChip(k.name);
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->memory, k.memory);
        // The size tells empty and filled ranges apart. The first address is compared only for a
        // filled range, because the start of an empty one covers no memory.
        EXPECT_EQ(chip->info.Size(), k.info.Size());
        if (!k.info.Empty())
        {
            EXPECT_EQ(chip->info.nFirst, k.info.nFirst);
        }
        EXPECT_EQ(chip->nInfoSegmentSize, k.infoSegment);
        EXPECT_EQ(chip->locked.Empty(), k.locked.Empty());
        if (!k.locked.Empty())
        {
            EXPECT_EQ(chip->locked.nFirst, k.locked.nFirst);
        }
        EXPECT_EQ(chip->nJtagSignature, k.jtagSignature);
        // FRAM parts must have a main segment size of 1, flash parts one of 512.
        EXPECT_EQ(chip->nMainSegment, k.memory == ChipMemory::Fram ? 1 : 512);
    }
    const ChipFacts* f5529 = FindChip("MSP430F5529");
    // Stops here if the count differs, because the second entry is read below.
    ASSERT_EQ(f5529->nRamRanges, 2);
    EXPECT_EQ(f5529->ram[0].nFirst, 0x1C00);  // in address order
    EXPECT_EQ(f5529->ram[1].nLast, 0x43FF);
    EXPECT_EQ(f5529->nDeviceId, 0x2955);
    EXPECT_EQ(f5529->bsl.nFirst, 0x1000);
}

// tardev.ini and the catalog come from one table: each shipped chip is in
// the catalog with the same windows, and nothing else is.
TEST(ChipCatalog, AgreesWithTheShippedDatabase)
{
    device_map devdb;
    read_device_database(std::string(ZELKON_SOURCE_DIR) + "/data/tardev.ini", devdb);
    // Equal counts, together with each database name being found in the catalog below, leave no
    // room for a catalog part that the database lacks.
    EXPECT_EQ(size_t(ChipCatalogEnd() - ChipCatalogBegin()), devdb.size());
    for (const auto& [name, dev] : devdb)
    {
        SCOPED_TRACE(name);
        const ChipFacts* chip = FindChip(name);
        ASSERT_NE(chip, nullptr);
        // The database gives a start and a size, the catalog a first and a last address, so the
        // lengths are compared through Size().
        EXPECT_EQ(chip->window.nFirst, dev.code_start);
        EXPECT_EQ(chip->window.Size(), dev.code_size);
        EXPECT_EQ(chip->info.Size(), dev.info_size);
        if (dev.has_info_memory())
        {
            EXPECT_EQ(chip->info.nFirst, dev.info_start);
        }
    }
}
