// The shared chip check: a device record as the library fills it (here the
// simulator's, which fills it from the device database) against the chosen
// part, and an id code read by a loader against the chosen part.

#include <gtest/gtest.h>

#include "chip_identity.h"
#include "chip_state.h"
#include "chipcatalog.h"
#include "device_record.h"

namespace {

using namespace msp430sim;

std::vector<uint8_t> RecordOf(const std::string& model, int32_t idVersion = -1)
{
    chip_layout layout;
    EXPECT_TRUE(catalog_layout(model, layout)) << model;
    layout.id_version = idVersion;
    return device_record(new_chip(layout), library_generation::current, 100);
}

ChipIdentity Check(const std::vector<uint8_t>& record, const std::string& chosen, int32_t count = 100)
{
    const ChipFacts* chip = FindChip(chosen);
    return CheckChipIdentity(reinterpret_cast<const char*>(record.data()), count, chosen,
                             chip ? chip->window.nFirst : 0, chip ? chip->window.nLast : 0);
}

TEST(ChipIdentityCheck, TheEntryFoundMustBeTheChosenPartsAndHoldItsCode)
{
    struct Case
    {
        const char* attached;
        int32_t idVersion;
        const char* chosen;
        bool mismatch;
        const char* found;
    };
    const Case cases[] = {
        {"MSP430F149", -1, "MSP430F149", false, "MSP430F149"},
        {"MSP430F133", -1, "MSP430F149", true, "MSP430F133"},
        {"MSP430F169", 0x6CF1, "MSP430F169", false, "MSP430F169"},
        {"MSP430G2553", -1, "MSP430G2553", false, "MSP430G2xx3"},
        {"MSP430G2553", -1, "MSP430G2453", false, "MSP430G2xx3"},  // one family entry
        {"MSP430G2553", -1, "MSP430G2452", true, "MSP430G2xx3"},
        {"MSP430F417", 0x13F4, "MSP430F417", true, "MSP430F41x"},  // its main memory is too small
        {"MSP430F417", 0x27F4, "MSP430F417", false, "MSP430FW42x/F41x"},
        {"MSP430FR5969", -1, "MSP430F5529", true, "MSP430FR5969"},
        {"MSP430FR59691", -1, "MSP430FR59691", false, "MSP430FR5969"},
        {"MSP430F5529", -1, "MYCHIP", false, "MSP430F5529"},  // a user's own part is not compared
    };
    for (const Case& c : cases)
    {
        const ChipIdentity identity = Check(RecordOf(c.attached, c.idVersion), c.chosen);
        const std::string what = std::string(c.attached) + " as " + c.chosen;
        EXPECT_FALSE(identity.bFailed) << what;
        EXPECT_EQ(identity.bMismatch, c.mismatch) << what << ": " << identity.strText;
        EXPECT_EQ(identity.strFound, c.found) << what;
        EXPECT_EQ(identity.strText.empty(), !c.mismatch) << what;
    }
    EXPECT_EQ(Check(RecordOf("MSP430FR5969"), "MSP430F5529").strFoundPart, "MSP430FR5969");
}

TEST(ChipIdentityCheck, ARecordThatCannotBeReadFails)
{
    const std::vector<uint8_t> blank(100, 0);
    EXPECT_TRUE(Check(blank, "MSP430F149").bFailed);
    EXPECT_TRUE(Check(blank, "MYCHIP").bFailed);  // whatever the part
    EXPECT_TRUE(Check(RecordOf("MSP430F149"), "MSP430F149", 40).bFailed);  // too short for main memory
    const ChipIdentity identity = CheckChipIdentity(nullptr, 100, "MSP430F149", 0x1100, 0xFFFF);
    EXPECT_TRUE(identity.bFailed);
    EXPECT_EQ(identity.strText,
              "The chip on the probe could not be identified: the library's device record is not readable.");
}

TEST(ChipIdentityCheck, AnIdCodeReadWithoutTheFusesPassesWhatTheFusesCouldMakeIt)
{
    const DeviceDbPart& f133 = *FindDeviceDbPart("MSP430F133");
    // The words at 0x0FF0 alone cannot tell the F133 from the F149.
    EXPECT_FALSE(CheckChipIdCode(f133.ids[0], false, "MSP430F149", 0x1100, 0xFFFF).bMismatch);
    const ChipIdentity known = CheckChipIdCode(f133.ids[0], true, "MSP430F149", 0x1100, 0xFFFF);
    EXPECT_TRUE(known.bMismatch);
    EXPECT_EQ(known.strText, "The chip on the probe is not an MSP430F149: its id code 0x49F1 is that of MSP430F133.");
    const DeviceDbId g2553 = FindDeviceDbPart("MSP430G2553")->ids[0];
    EXPECT_TRUE(CheckChipIdCode(g2553, false, "MSP430F2274", 0x8000, 0xFFFF).bMismatch);
    // An FRx9 chip of a revision the library refuses is no part at all.
    DeviceDbId old = FindDeviceDbPart("MSP430FR5969")->ids[0];
    old.nRevision = 0x10;
    EXPECT_TRUE(DeviceDbAt(DeviceDbFind(old))->bLegacy);
    EXPECT_TRUE(CheckChipIdCode(old, true, "MSP430FR5969", 0x4400, 0xFFFF).bMismatch);
}

}  // namespace
