#pragma once
// Message boxes of the shared file code, shown on the console: the title and
// the text go to the output; questions are answered from the input.

#include <istream>
#include <ostream>

#include "messagebox.h"

class console_message_box : public CMessageBox
{
public:
    // Standard input and output; waits for the user only when standard
    // input is a terminal.
    console_message_box();

    // interactive: whether anybody can answer. If so, an OK box waits for
    // Enter and a question reads Y or N from in (its end answers No); if not,
    // an OK box goes on at once and a question is answered No.
    console_message_box(std::istream& in, std::ostream& out, bool interactive);

    msgbox::Answer Show(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                        msgbox::Icon icon) override;

private:
    std::istream& m_in;
    std::ostream& m_out;
    bool m_interactive;
};
