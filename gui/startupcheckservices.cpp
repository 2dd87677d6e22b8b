/*
 * Answers message boxes without showing them: Show counts each one, prints it as a single line and
 * returns at once, and ShowError goes through Show so that errors are counted too.
 */
#include "startupcheckservices.h"

#include <iostream>

namespace {

// A box on one line: its line breaks (and the odd "\n\r") become " / ".
std::string OneLine(const std::string& text)
{
    std::string line;
    // A break is only remembered here and written when more text follows, so "A\r\n\r\nB\n"
    // becomes "A / B", with nothing at the end.
    bool bBreak = false;
    for (char c : text)
    {
        if (c == '\n' || c == '\r')
        {
            bBreak = true;
            continue;
        }
        if (bBreak && !line.empty())
            line += " / ";
        bBreak = false;
        line += c;
    }
    return line;
}

}  // namespace

msgbox::Answer CStartupCheckServices::Show(const std::string& text, const std::string& caption,
                                           msgbox::Buttons buttons, msgbox::Icon)
{
    ++m_nBoxes;
    std::cerr << "Tarvon: message box" << (caption.empty() ? std::string() : " \"" + caption + "\"") << ": "
              << OneLine(text) << std::endl;
    return buttons == msgbox::Buttons::YesNo ? msgbox::Answer::No : msgbox::Answer::Ok;
}

void CStartupCheckServices::ShowError(const std::string& text, const std::string& detail)
{
    Show(detail.empty() ? text : text + "\n" + detail, "Error", msgbox::Buttons::Ok, msgbox::Icon::Error);
}
