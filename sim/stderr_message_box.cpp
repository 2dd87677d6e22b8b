/*
 * Writes caption and text to std::cerr and returns without waiting: No for a YesNo box, Ok for any
 * other; the icon is ignored.
 */
#include "stderr_message_box.h"

#include <iostream>

msgbox::Answer CStderrMessageBox::Show(const std::string& text, const std::string& caption,
                                       msgbox::Buttons buttons, msgbox::Icon)
{
    std::cerr << (caption.empty() ? "msp430sim" : caption) << ": " << text << '\n';
    if (buttons == msgbox::Buttons::YesNo)
    {
        std::cerr << "(answered No)\n";
        return msgbox::Answer::No;
    }
    return msgbox::Answer::Ok;
}
