#include "console_message_box.h"

#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "stop_signals.h"

namespace {

const char* const application_name = "zelkon-cli";

char first_non_blank(const std::string& line)
{
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r')
            return c;
    return 0;
}

// A stop signal ends the wait for an answer as if input had ended, so that
// Ctrl+C at a question stops the session instead of waiting for Enter.
bool read_line(std::istream& in, std::string& line)
{
    const int stop_fd = stop_signal_fd();
    if (&in == &std::cin && stop_fd >= 0)
    {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        while (poll(fds, 2, -1) < 0)
        {
        }
        if (stop_signal() != 0 && !(fds[0].revents & POLLIN))
            return false;
    }
    return static_cast<bool>(std::getline(in, line));
}

}  // namespace

console_message_box::console_message_box()
    : console_message_box(std::cin, std::cout, isatty(STDIN_FILENO) != 0)
{
}

console_message_box::console_message_box(std::istream& in, std::ostream& out, bool interactive)
    : m_in(in), m_out(out), m_interactive(interactive)
{
}

msgbox::Answer console_message_box::Show(const std::string& text, const std::string& caption,
                                         msgbox::Buttons buttons, msgbox::Icon)
{
    m_out << "[" << (caption.empty() ? application_name : caption) << "] " << text << '\n';

    std::string line;
    if (buttons == msgbox::Buttons::Ok)
    {
        if (m_interactive)
        {
            m_out << "Press Enter to continue." << std::flush;
            read_line(m_in, line);
        }
        m_out << std::flush;
        return msgbox::Answer::Ok;
    }

    // Without a terminal nobody can answer: the question is declined, which
    // is the answer that changes nothing.
    if (!m_interactive)
    {
        m_out << "(Y/N)? N\n" << std::flush;
        return msgbox::Answer::No;
    }
    for (;;)
    {
        m_out << "(Y/N)? " << std::flush;
        if (!read_line(m_in, line))
        {
            m_out << "N\n" << std::flush;
            return msgbox::Answer::No;
        }
        const char c = first_non_blank(line);
        if (c == 'Y' || c == 'y')
            return msgbox::Answer::Yes;
        if (c == 'N' || c == 'n')
            return msgbox::Answer::No;
    }
}
