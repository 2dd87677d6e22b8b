// The FRAM chip's JTAG password: the question before an image that sets it
// is written, and the field a protected chip's password is typed into.

#include "jtaglock.h"
#include "jtagpassword.h"
#include "tarvondlg.h"

// Asks before an image that holds a JTAG password is written, and prompts for the password of a
// chip already locked by one. Both questions go through Services(), and neither result is kept in
// a member: the caller must act on it.
bool CTarvonDlg::ConfirmImagePassword(bool bProg, bool bData)
{
    const std::string strModel = m_posDevice->GetName();
    int32_t nWords = 0;
    int64_t nAt = -1;
    if (bProg)
        nAt = JtagPasswordInImage(strModel, static_cast<uint32_t>(m_progEdit.m_nStart), m_progEdit.m_pData,
                                  static_cast<uint64_t>(m_progEdit.GetSize()), nWords);
    // The data pane is searched only while nAt is still negative, so a find in the program pane
    // keeps its address and word count for the question.
    if (nAt < 0 && bData)
        nAt = JtagPasswordInImage(strModel, static_cast<uint32_t>(m_dataEdit.m_nStart), m_dataEdit.m_pData,
                                  static_cast<uint64_t>(m_dataEdit.GetSize()), nWords);
    if (nAt < 0)
        return true;
    // Only an explicit Yes lets the write go on; any other answer returns false after the notice.
    if (Services().AskDefaultNo(
            "The image would lock JTAG with a password: it holds 0xAAAA at the JTAG signature " +
                JtagLockAddressText(nAt) + " (a password of " + std::to_string(nWords) +
                " words). From then on the chip opens only to that password.\n\nWrite it?",
            "JTAG password", msgbox::Icon::Warning) == msgbox::Answer::Yes)
        return true;
    Services().Show("Operation aborted by user!", "", msgbox::Buttons::Ok, msgbox::Icon::None);
    return false;
}

// The entry is handed back without a check of its digits here; bAgain only puts the sentence about
// the failed try in front.
std::optional<std::string> CTarvonDlg::AskJtagPassword(bool bAgain)
{
    return Services().AskPassword(
        std::string(bAgain ? "That password was not the chip's. " : "") +
            "The chip's JTAG is locked by a password.\n\nJTAG password (hexadecimal "
            "words of four digits, e.g. 1234ABCD):",
        "JTAG password");
}
