#pragma once
// One small interface through which shared code and both programs show
// message boxes and ask questions. The console program prints them, the
// graphical program shows real dialogs, tests answer them from a script.

#include <string>

namespace msgbox {

enum class Buttons
{
    Ok,
    YesNo
};
enum class Icon
{
    None,
    Information,
    Warning,
    Error,
    Question
};
enum class Answer
{
    Ok,
    Yes,
    No
};

}  // namespace msgbox

class CMessageBox
{
public:
    virtual ~CMessageBox() = default;

    // Shows one message and waits for the user's answer. An empty caption
    // stands for the application's name, which the implementation supplies.
    virtual msgbox::Answer Show(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                                msgbox::Icon icon) = 0;
};
