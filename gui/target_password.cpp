// The JTAG password of a password-protected FRAM chip: asked for when the
// chip refuses to open without it, kept for the rest of the run.

#include <algorithm>
#include <optional>
#include <string>

#include "jtagpassword.h"
#include "msp430_values.h"
#include "target.h"
#include "target_error.h"
#include "targetops.h"
#include "tarvondlg.h"

// Loops until the chip opens, the user cancels, the typed text does not parse or another error
// comes. On failure error holds the last refusal for the caller to report; after a successful
// retry it still holds the earlier one, so only the status tells the outcome.
int32_t CTarget::IdentifyChip(char* pBuffer, int32_t nCount, TargetError& error)
{
    const auto identify = [&] {
        if (m_strJtagPassword.empty())
            return Library([&](const TargetOps& ops) { return ops.Identify(pBuffer, nCount, 0); });
        return Library([&](const TargetOps& ops) {
            return ops.IdentifyWithPassword == nullptr
                       ? ops.Identify(pBuffer, nCount, 0)
                       : ops.IdentifyWithPassword(m_strJtagPassword.c_str(), m_nJtagPasswordWords, pBuffer,
                                                  nCount, 0);
        });
    };
    for (;;)
    {
        const int32_t nStatus = identify();
        if (nStatus == 0)
            return 0;
        const bool bCanTake =
            Library([](const TargetOps& ops) { return ops.IdentifyWithPassword != nullptr; });
        error = Library([](const TargetOps& ops) { return TakeTargetError(ops); });
        // Without the library's password call a new password could never be used, so the refusal
        // ends the loop instead of asking again.
        if (error.nNumber != MSP430_ERR_WRONG_PASSWORD || !bCanTake)
            return nStatus;
        // The argument is worked out before the wipe below: a password still held here is one that
        // was just refused.
        std::optional<std::string> given = m_pDlg->AskJtagPassword(!m_strJtagPassword.empty());
        // Overwritten first, because clear() alone only resets the length and leaves the
        // characters in the buffer.
        std::fill(m_strJtagPassword.begin(), m_strJtagPassword.end(), '\0');
        m_strJtagPassword.clear();
        if (!given)
            return nStatus;
        const std::optional<std::vector<uint16_t>> words = ParseJtagPassword(*given);
        std::fill(given->begin(), given->end(), '\0');
        if (!words)
            return nStatus;
        m_strJtagPassword = JtagPasswordArgument(*words);
        m_nJtagPasswordWords = static_cast<int32_t>(words->size());
    }
}
