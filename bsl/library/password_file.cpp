#include "password_file.h"

#include <fstream>
#include <vector>

#include "hexfile.h"
#include "messagebox.h"
#include "password_source.h"

namespace bsl {

namespace {

// The reader's questions answered for an unattended read: bytes outside the
// vectors are no reason to stop (an image holds a whole chip), and its
// messages are kept for the error text.
class CollectingMessageBox : public CMessageBox
{
public:
    msgbox::Answer Show(const std::string& text, const std::string&, msgbox::Buttons buttons,
                        msgbox::Icon icon) override
    {
        if (buttons == msgbox::Buttons::YesNo)
            return msgbox::Answer::Yes;
        (void)icon;
        m_strText = text;
        return msgbox::Answer::Ok;
    }
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
};

// Intel HEX begins with ':' and TI-TXT with '@'; ELF is told by its magic.
std::optional<CHexFile::Format> FormatOf(const std::string& strPath)
{
    if (CHexFile::IsElfFile(strPath))
        return CHexFile::Format::Elf;
    std::ifstream in(strPath, std::ios::binary);
    char c = 0;
    while (in.get(c))
    {
        if (c == ':')
            return CHexFile::Format::IntelHex;
        if (c == '@')
            return CHexFile::Format::TiTxt;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Bytes> ReadPasswordFile(const std::string& strPath, std::string& strError)
{
    const std::string strName = "the file \"" + strPath + "\"";
    {
        std::ifstream probe(strPath, std::ios::binary);
        if (!probe)
        {
            strError = strName + " cannot be read";
            return std::nullopt;
        }
    }
    const auto format = FormatOf(strPath);
    if (!format)
    {
        strError = strName + " is neither Intel HEX, TI-TXT nor ELF";
        return std::nullopt;
    }
    // The whole of the MSP430's 20-bit address space: the TI-TXT reader
    // refuses a byte outside its windows.
    constexpr uint32_t kSpace = 0x100000;
    CollectingMessageBox box;
    CHexFile image(&box);
    image.SetDataWindow(0, 0);
    image.SetProgWindow(0, kSpace);
    Bytes space(kSpace, 0xFF);
    std::vector<unsigned char> filledSpace(kSpace, 0);
    unsigned char data = 0xFF, dataFilled = 0;
    image.m_pDataFilled = &dataFilled;
    image.m_pProgFilled = filledSpace.data();
    int nDataLoaded = 0, nProgLoaded = 0;
    if (image.Read(*format, strPath, &data, space.data(), &nDataLoaded, &nProgLoaded) != 1)
    {
        strError = strName + " cannot be read" +
                   (!image.SystemError().empty() ? ": " + image.SystemError()
                                                 : (box.Text().empty() ? std::string() : ": " + box.Text()));
        return std::nullopt;
    }
    const Bytes bytes(space.begin() + kPasswordAddress, space.begin() + kPasswordAddress + kPasswordBytes);
    const unsigned char* filled = filledSpace.data() + kPasswordAddress;
    bool bAny = false;
    for (size_t i = 0; i < kPasswordBytes; ++i)
        bAny = bAny || filled[i] != 0;
    if (!bAny)
    {
        strError = strName + " holds no byte at 0xFFE0-0xFFFF (the interrupt vectors)";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace bsl
