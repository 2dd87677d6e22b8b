#pragma once
// The simulator command runs unattended: the file readers' messages go to
// standard error and every question is answered No, so a doubtful image is
// refused rather than loaded in part.

#include "messagebox.h"

class CStderrMessageBox : public CMessageBox
{
public:
    msgbox::Answer Show(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                        msgbox::Icon icon) override;
};
