/*
 * Runs console_message_box on string streams, so that no real terminal is needed. The table test
 * compares the returned answer, the exact text written and the input left over; the last test
 * looks only at how a given title appears. The interactive flag decides whether the box reads its
 * input at all or answers by itself.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "console_message_box.h"

using msgbox::Answer;
using msgbox::Buttons;
using msgbox::Icon;

namespace {

struct box_case
{
    const char* what;
    bool interactive;
    const char* input;
    Buttons buttons;
    Answer answer;
    const char* output;
    const char* left_unread;  // what the box must not consume
};

}  // namespace

TEST(ConsoleMessageBox, AnswersAndTranscript)
{
    // In the last row "what" is refused and the question is printed again; then the input is at
    // its end, so the box answers No and writes the N itself.
    const box_case cases[] = {
        {"ok, no terminal", false, "y\n", Buttons::Ok, Answer::Ok, "[zelkon-cli] Text\n", "y\n"},
        {"ok, terminal", true, "\nrest", Buttons::Ok, Answer::Ok,
         "[zelkon-cli] Text\nPress Enter to continue.", "rest"},
        {"ok, terminal at end", true, "", Buttons::Ok, Answer::Ok,
         "[zelkon-cli] Text\nPress Enter to continue.", ""},
        {"question, no terminal", false, "y\n", Buttons::YesNo, Answer::No, "[zelkon-cli] Text\n(Y/N)? N\n",
         "y\n"},
        {"question, yes", true, "Y\n", Buttons::YesNo, Answer::Yes, "[zelkon-cli] Text\n(Y/N)? ", ""},
        {"question, lower no", true, " n\r\n", Buttons::YesNo, Answer::No, "[zelkon-cli] Text\n(Y/N)? ", ""},
        {"question, asks again", true, "maybe\n\nyes\n", Buttons::YesNo, Answer::Yes,
         "[zelkon-cli] Text\n(Y/N)? (Y/N)? (Y/N)? ", ""},
        {"question, input ends", true, "what", Buttons::YesNo, Answer::No,
         "[zelkon-cli] Text\n(Y/N)? (Y/N)? N\n", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.input);
        std::ostringstream out;
        console_message_box box(in, out, c.interactive);
        EXPECT_EQ(box.Show("Text", "", c.buttons, Icon::Question), c.answer);
        EXPECT_EQ(out.str(), c.output);
        // Reads straight from the stream buffer, so it works even after the box has hit the end of
        // input. An Ok box at a terminal takes one line and must leave "rest" here.
        std::string rest(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(rest, c.left_unread);
    }
}

TEST(ConsoleMessageBox, GivenTitleReplacesTheProgramName)
{
    std::istringstream in;
    std::ostringstream out;
    console_message_box box(in, out, false);
    box.Show("Line one\nLine two", "Error", Buttons::Ok, Icon::Error);
    EXPECT_EQ(out.str(), "[Error] Line one\nLine two\n");
}
