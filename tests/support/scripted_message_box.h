#pragma once
// A message box that records every message and answers questions from a
// script, so tests can assert each text, caption, button set and icon.

#include <deque>
#include <string>
#include <vector>

#include "messagebox.h"

struct ShownMessage
{
    std::string text;
    std::string caption;
    msgbox::Buttons buttons;
    msgbox::Icon icon;
    std::string detail = {};  // the smaller text under an error box's own
};

class ScriptedMessageBox : public CMessageBox
{
public:
    // Answers given to Yes/No questions, in order; when the script runs out
    // the answer is No. OK boxes always answer Ok.
    std::deque<msgbox::Answer> answers;
    std::vector<ShownMessage> shown;

    msgbox::Answer Show(const std::string& text, const std::string& caption, msgbox::Buttons buttons,
                        msgbox::Icon icon) override
    {
        shown.push_back({text, caption, buttons, icon});
        if (buttons == msgbox::Buttons::Ok)
            return msgbox::Answer::Ok;
        if (answers.empty())
            return msgbox::Answer::No;
        msgbox::Answer a = answers.front();
        answers.pop_front();
        return a;
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& m : shown)
            out.push_back(m.text);
        return out;
    }
};
