// Third-party images from real tool chains, read with windows that cover
// them and checked against a plain independent parse of each file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "hexfile_fixture.h"
#include "shared_images.h"

namespace {

using ByteMap = std::map<uint32_t, unsigned char>;

// Straightforward readings of the two formats, slow and without any of the
// reader's error handling; the images are known to be well formed.
ByteMap ParseIntelHexOracle(const std::string& path)
{
    ByteMap bytes;
    std::ifstream in(path);
    std::string line;
    // Added to the 16-bit address of each data record. It stays in force until the next type 2 or
    // type 4 record replaces it.
    uint32_t offset = 0;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] != ':')
            continue;
        // Reads the i-th digit pair behind the colon: i = 0 is the count at characters 1 and 2, i
        // = 3 the type at characters 7 and 8, and data starts at i = 4.
        auto byteAt = [&](size_t i) {
            return static_cast<unsigned>(std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16));
        };
        unsigned count = byteAt(0);
        uint32_t address = byteAt(1) << 8 | byteAt(2);
        unsigned type = byteAt(3);
        // Other types, the end record among them, change nothing here. If an address occurs twice,
        // the later byte replaces the earlier one in the map.
        if (type == 0)
            for (unsigned i = 0; i < count; ++i)
                bytes[offset + address + i] = static_cast<unsigned char>(byteAt(4 + i));
        else if (type == 2)
            offset = (byteAt(4) << 8 | byteAt(5)) << 4;
        else if (type == 4)
            offset = (byteAt(4) << 8 | byteAt(5)) << 16;
    }
    return bytes;
}

// An @ line sets the address, the hex bytes after it are stored one by one, and a line starting
// with q ends the file.
ByteMap ParseTiTxtOracle(const std::string& path)
{
    ByteMap bytes;
    std::ifstream in(path);
    std::string line;
    uint32_t address = 0;
    while (std::getline(in, line))
    {
        // getline removes only the LF, so a blank line of a CR LF file arrives as a single CR.
        if (line.empty() || line == "\r")
            continue;
        if (line[0] == 'q')
            break;
        if (line[0] == '@')
        {
            address = static_cast<uint32_t>(std::stoul(line.substr(1), nullptr, 16));
            continue;
        }
        // Extraction by words splits at white space, which also removes a trailing CR.
        std::istringstream words(line);
        std::string word;
        // The address runs on from line to line until the next @ line sets a new one.
        while (words >> word)
            bytes[address++] = static_cast<unsigned char>(std::stoul(word, nullptr, 16));
    }
    return bytes;
}

// An image file with two inclusive windows that together cover its bytes, and the number of
// distinct addresses it fills.
struct RealImage
{
    const char* file;
    uint32_t dataStart, dataEnd, progStart, progEnd;
    size_t dataBytes;  // as counted in the images' README
};

// Test names and failure reports show the case's name, not its bytes.
inline void PrintTo(const RealImage& c, std::ostream* os)
{
    *os << c.file;
}

class RealImages : public HexFileTest, public testing::WithParamInterface<RealImage>
{
};

// Parses the file independently, reads it through m_hex, and then compares in both directions:
// every parsed byte must be in its buffer, and nothing else may have been changed.
TEST_P(RealImages, LoadEveryByteIntoCoveringWindows)
{
    const RealImage& image = GetParam();
    std::string path = std::string(ZELKON_SHARED_IMAGES) + "/" + image.file;
    REQUIRE_SHARED_IMAGE(path);

    const bool bIntelHex = path.ends_with(".hex");
    ByteMap expected = bIntelHex ? ParseIntelHexOracle(path) : ParseTiTxtOracle(path);
    // Confirms the independent parse before it serves as the reference for the reader.
    ASSERT_EQ(expected.size(), image.dataBytes);

    SetWindows(image.dataStart, image.dataEnd, image.progStart, image.progEnd);
    int dataLoaded = -7, progLoaded = -7;
    int result = bIntelHex ? m_hex.ReadIntelHex(path, Data(), Prog(), &dataLoaded, &progLoaded)
                           : m_hex.ReadTiTxt(path, Data(), Prog(), &dataLoaded, &progLoaded);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(m_box.shown.empty());

    bool bDataSeen = false, bProgSeen = false;
    for (const auto& [address, byte] : expected)
    {
        if (address >= image.dataStart && address <= image.dataEnd)
        {
            ASSERT_EQ(m_data[address - image.dataStart], byte) << std::hex << address;
            bDataSeen = true;
        }
        else
        {
            // An address outside the data window has to lie in the program window. These checks
            // stop the test before the index below could leave m_prog.
            ASSERT_GE(address, image.progStart);
            ASSERT_LE(address, image.progEnd);
            ASSERT_EQ(m_prog[address - image.progStart], byte) << std::hex << address;
            bProgSeen = true;
        }
    }
    EXPECT_EQ(dataLoaded, bDataSeen ? 1 : 0);
    EXPECT_EQ(progLoaded, bProgSeen ? 1 : 0);
    // Addresses the file does not give keep the blank fill.
    size_t blank = 0;
    for (unsigned char b : m_data)
        blank += b == 0xFF;
    for (unsigned char b : m_prog)
        blank += b == 0xFF;
    // Bytes that the file itself gives as 0xFF cannot be told from the fill, so they are counted
    // separately.
    size_t givenBlank = 0;
    for (const auto& entry : expected)
        givenBlank += entry.second == 0xFF;
    // For ihex_g2553_infomem_dump.hex the windows hold 256 + 16384 bytes and the file gives 256,
    // so 16384 blanks must remain, plus those given as 0xFF. A stray write of another value would
    // lower the count.
    EXPECT_EQ(blank, m_data.size() + m_prog.size() - expected.size() + givenBlank);
}

// The data window of the fr5994 image is stretched to 0x203F to take in its RAM sections; the next
// test reads the same file with the end at 0x19FF.
INSTANTIATE_TEST_SUITE_P(
    SharedImages, RealImages,
    testing::Values(RealImage{"ihex_mspgcc_f149_easyweb.hex", 0x1000, 0x10FF, 0x1100, 0xFFFF, 12756},
                    RealImage{"ihex_tinyos_telosb_blink.hex", 0x1000, 0x10FF, 0x4000, 0xFFFF, 2598},
                    RealImage{"ihex_tinyos_telosb_tinyecc.hex", 0x1000, 0x10FF, 0x4000, 0xFFFF, 19972},
                    RealImage{"ihex_g2553_infomem_dump.hex", 0x1000, 0x10FF, 0xC000, 0xFFFF, 256},
                    RealImage{"ihex_fr5969_wisecr_32byte.hex", 0x1800, 0x19FF, 0x4400, 0x13FFF, 386},
                    RealImage{"titxt_ccs_fr6989_motor.txt", 0x1800, 0x19FF, 0x4400, 0x23FFF, 1746},
                    RealImage{"titxt_f6779_energy.txt", 0x1800, 0x19FF, 0x8000, 0x4BFFF, 19163},
                    RealImage{"titxt_i2040_energy.txt", 0x1000, 0x13FF, 0x8000, 0xFFFF, 15420},
                    RealImage{"titxt_f5529_hidbridge_msp430x.txt", 0x1800, 0x19FF, 0x4400, 0x243FF, 21850},
                    RealImage{"titxt_f5438a_bsl_region.txt", 0x1000, 0x17FF, 0x5C00, 0x45BFF, 1928},
                    RealImage{"titxt_fr2633_captivate_lf.txt", 0x1800, 0x19FF, 0xC400, 0xFFFF, 3014},
                    RealImage{"titxt_ccs_f55xx_usb.txt", 0x1800, 0x19FF, 0x8000, 0xFFFF, 19432},
                    RealImage{"titxt_ccs_f5xx_cross64k_msp430x.txt", 0x1000, 0x19FF, 0x8000, 0x1D3FF, 5694},
                    RealImage{"titxt_fr5994_fastforth_ram_sections.txt", 0x1800, 0x203F, 0x4000, 0xFFFF,
                              10380}),
    [](const testing::TestParamInfo<RealImage>& info) {
        std::string name = info.param.file;
        // Cut at the first dot, because a GoogleTest name may contain only letters, digits and
        // underscores.
        name = name.substr(0, name.find('.'));
        return name;
    });

// With the chip's real flash windows, the RAM sections of this image lie
// outside both: the read stops at the first of them.
TEST_F(HexFileTest, RealImageWithRamSectionStopsAtIt)
{
    std::string path = std::string(ZELKON_SHARED_IMAGES) + "/titxt_fr5994_fastforth_ram_sections.txt";
    REQUIRE_SHARED_IMAGE(path);
    // 0x1DAA, the address in the expected message, falls into the gap between 0x19FF and 0x4000.
    SetWindows(0x1800, 0x19FF, 0x4000, 0x43FFF);
    EXPECT_EQ(m_hex.ReadTiTxt(path, Data(), Prog()), 0);
    // The TI-TXT reader refuses the address with a single error message.
    ASSERT_EQ(m_box.shown.size(), 1u);
    ExpectMessage(m_box.shown[0], "Incorrect address: 0x00001daa", "Error address");
}

}  // namespace
