#pragma once
// A CHexFile with a scripted message box, buffers sized exactly to its
// windows (so a sanitizer build catches any write past them) and a private
// folder for the files a test reads and writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hexfile.h"
#include "scripted_message_box.h"

class HexFileTest : public testing::Test
{
protected:
    std::filesystem::path m_dir;
    ScriptedMessageBox m_box;
    CHexFile m_hex{&m_box};
    std::vector<unsigned char> m_data;
    std::vector<unsigned char> m_prog;

    void SetUp() override
    {
        std::string pattern = (std::filesystem::path(testing::TempDir()) / "hexfile_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Sets both windows and gives each a buffer of exactly its size, filled
    // with the blank value.
    void SetWindows(uint32_t dataStart, uint32_t dataEnd, uint32_t progStart, uint32_t progEnd)
    {
        m_hex.m_dataStart = dataStart;
        m_hex.m_dataEnd = dataEnd;
        m_hex.m_progStart = progStart;
        m_hex.m_progEnd = progEnd;
        m_data.assign(WindowSize(dataStart, dataEnd), 0xFF);
        m_prog.assign(WindowSize(progStart, progEnd), 0xFF);
    }

    static size_t WindowSize(uint32_t start, uint32_t end)
    {
        return end < start || end == start - 1u ? 0 : static_cast<size_t>(end - start) + 1;
    }

    // Buffers never handed out as null, even for an empty window.
    unsigned char* Data() { return m_data.empty() ? &m_spare : m_data.data(); }
    unsigned char* Prog() { return m_prog.empty() ? &m_spare : m_prog.data(); }

    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    std::string WriteFile(const std::string& name, const std::string& content) const
    {
        std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    unsigned char m_spare = 0xFF;
};

// Fills a buffer with a pattern that differs from byte to byte and from the
// blank value, so a misplaced or missing byte shows.
inline void FillPattern(std::vector<unsigned char>& buf, unsigned seed)
{
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<unsigned char>((i * 7 + seed + (i >> 8) * 13) & 0xFF);
}

// One shown message compared field by field, so a failure names the field.
inline void ExpectMessage(const ShownMessage& shown, const std::string& text, const std::string& caption,
                          msgbox::Buttons buttons = msgbox::Buttons::Ok,
                          msgbox::Icon icon = msgbox::Icon::None)
{
    EXPECT_EQ(shown.text, text);
    EXPECT_EQ(shown.caption, caption);
    EXPECT_EQ(shown.buttons, buttons);
    EXPECT_EQ(shown.icon, icon);
}
