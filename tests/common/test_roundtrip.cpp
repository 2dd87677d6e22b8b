/*
 * Writes both buffers to a file, wipes them and reads the file back, expecting the same bytes for
 * Intel HEX, TI-TXT and binary. RoundTrip picks the matching m_hex call from the format parameter
 * and runs it over a set of window shapes. SetWindows has to come before the fill, and the same
 * windows must still be set when the file is read. A separate test covers the top of the address
 * space for the two text formats.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "hexfile_fixture.h"

namespace {

// The order matters: RoundTripName uses the numeric value as an index into its list of names.
enum class Format
{
    IntelHex,
    TiTxt,
    Binary
};

// Both ends are inclusive, so an empty window has its end one below its start.
struct Windows
{
    const char* name;
    uint32_t dataStart, dataEnd, progStart, progEnd;
};

// Test names and failure reports show the case's name, not its bytes.
inline void PrintTo(const Windows& c, std::ostream* os)
{
    *os << c.name;
}

class RoundTrip : public HexFileTest, public testing::WithParamInterface<std::tuple<Format, Windows>>
{
protected:
    int Write(Format format, const std::string& path)
    {
        switch (format)
        {
        case Format::IntelHex: return m_hex.WriteIntelHex(path, Data(), Prog());
        case Format::TiTxt: return m_hex.WriteTiTxt(path, Data(), Prog());
        case Format::Binary: return m_hex.WriteBinary(path, Data(), Prog());
        }
        // Reached only with a value outside the enumeration; -1 then fails the comparison with 1.
        return -1;
    }

    int Read(Format format, const std::string& path, int* pDataLoaded, int* pProgLoaded)
    {
        switch (format)
        {
        case Format::IntelHex: return m_hex.ReadIntelHex(path, Data(), Prog(), pDataLoaded, pProgLoaded);
        case Format::TiTxt: return m_hex.ReadTiTxt(path, Data(), Prog(), pDataLoaded, pProgLoaded);
        case Format::Binary: return m_hex.ReadBinary(path, Data(), Prog(), pDataLoaded, pProgLoaded);
        }
        return -1;
    }
};

// Reading back what was written with the same windows restores both
// buffers exactly, and the flags tell which windows hold bytes.
TEST_P(RoundTrip, ReadBackGivesTheSameBuffers)
{
    const auto& [format, w] = GetParam();
    SetWindows(w.dataStart, w.dataEnd, w.progStart, w.progEnd);
    FillPattern(m_data, 5);
    FillPattern(m_prog, 9);
    // Copies are needed because the buffers are wiped and then refilled by the read.
    const std::vector<unsigned char> data = m_data;
    const std::vector<unsigned char> prog = m_prog;

    std::string path = PathOf("image");
    ASSERT_EQ(Write(format, path), 1);
    // Without the wipe, a read that stored nothing would still find the old contents and pass.
    std::fill(m_data.begin(), m_data.end(), 0x00);
    std::fill(m_prog.begin(), m_prog.end(), 0x00);

    int dataLoaded = -7, progLoaded = -7;
    EXPECT_EQ(Read(format, path, &dataLoaded, &progLoaded), 1);
    EXPECT_TRUE(m_data == data);
    EXPECT_TRUE(m_prog == prog);
    // An empty window can receive no byte, so its flag must be 0 even though the read succeeds.
    EXPECT_EQ(dataLoaded, data.empty() ? 0 : 1);
    EXPECT_EQ(progLoaded, prog.empty() ? 0 : 1);
    EXPECT_TRUE(m_box.shown.empty());
}

// Builds names such as IntelHex_G2553, which keeps them unique across formats that share a window
// shape.
std::string RoundTripName(const testing::TestParamInfo<RoundTrip::ParamType>& info)
{
    static const char* names[] = {"IntelHex", "TiTxt", "Binary"};
    return std::string(names[static_cast<int>(std::get<0>(info.param))]) + "_" + std::get<1>(info.param).name;
}

// Three formats times seven shapes give 21 tests. The Unaligned shape has odd start addresses, and
// Crossing64K runs from 0xFFF8 to 0x10107, across a page limit.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RoundTrip,
    testing::Combine(testing::Values(Format::IntelHex, Format::TiTxt, Format::Binary),
                     testing::Values(Windows{"G2553", 0x1000, 0x10FF, 0xC000, 0xFFFF},
                                     Windows{"EmptyDataWindow", 0x1000, 0x0FFF, 0xC000, 0xC010},
                                     Windows{"SeventeenBytes", 0x1000, 0x1010, 0xE000, 0xE010},
                                     Windows{"Unaligned", 0x1001, 0x10FE, 0x4401, 0x44FE},
                                     Windows{"Crossing64K", 0x1800, 0x19FF, 0xFFF8, 0x10107},
                                     Windows{"Above64K", 0x1800, 0x19FF, 0x10000, 0x2FFFF},
                                     Windows{"SeveralPages", 0x1800, 0x19FF, 0x4400, 0x243FF})),
    RoundTripName);

// The text formats can hold a window at the very top of the address space,
// where a 32-bit end + 1 wraps to 0.
TEST_F(HexFileTest, TextFormatsRoundTripAtTopOfAddressSpace)
{
    // Pass 0 is Intel HEX, pass 1 is TI-TXT.
    for (int textFormat = 0; textFormat < 2; ++textFormat)
    {
        // The program window holds 31 bytes, so its last line is a partial one that ends exactly
        // at 0xFFFFFFFF. A loop that compares a 32-bit address with end + 1 would compare with 0.
        SetWindows(0x1000, 0x100F, 0xFFFFFFE1, 0xFFFFFFFF);
        FillPattern(m_prog, 3);
        const std::vector<unsigned char> prog = m_prog;
        std::string path = PathOf("top");
        ASSERT_EQ(textFormat ? m_hex.WriteTiTxt(path, Data(), Prog())
                             : m_hex.WriteIntelHex(path, Data(), Prog()),
                  1);
        std::fill(m_prog.begin(), m_prog.end(), 0);
        EXPECT_EQ(
            textFormat ? m_hex.ReadTiTxt(path, Data(), Prog()) : m_hex.ReadIntelHex(path, Data(), Prog()), 1);
        EXPECT_TRUE(m_prog == prog);
    }
}

}  // namespace
