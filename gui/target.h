#pragma once
// The dialog's one user of the debug library. Every step reports its own
// status and failure; after the first failure of a command the latch turns
// each later step into a no-op, so a command is written as a plain list of
// steps and shows one error box for its first failure. A second box follows
// only when the calibration range it had read could not be put back.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "librarythread.h"
#include "preserved_range.h"
#include "target_error.h"
#include "targetops.h"

class CTarvonDlg;

class CTarget
{
public:
    explicit CTarget(CTarvonDlg* pDlg);

    // Each step returns true when it failed now or was skipped by the latch.
    bool Connect(const char* pszPort, bool bSpyBiWire);
    // Compares the chip the library identified at Connect with strModel;
    // strMismatch says what the chip is when it is not strModel (empty when
    // it is, or for a part the device database does not know). A record
    // that cannot be read fails the step.
    bool CheckChip(const std::string& strModel, std::string& strMismatch);
    // The user declined to go on: the probe is let go at once and the
    // command's later steps are skipped, without an error box.
    void Decline();
    bool Erase(bool bEraseProg, bool bEraseData);
    bool BlankCheck(bool& bProgBlank, bool& bDataBlank);
    bool ReadCalibration(int32_t nFirst, int32_t nLast, std::unique_ptr<uint8_t[]>& pBuffer);
    bool WriteCalibration(int32_t nFirst, int32_t nLast, const uint8_t* pBuffer);
    bool ReadMemory(uint8_t* pProg, uint8_t* pData);
    bool Verify(const uint8_t* pProg, const uint8_t* pData, bool& bProgMatch, bool& bDataMatch);
    bool WriteMemory(const uint8_t* pProg, const uint8_t* pData);
    // Blows the chip's JTAG fuse: irreversible.
    bool Secure();
    // A method of 0 with run set lets the chip run without a reset (the
    // library's run operation); only valid when CanRunWithoutReset().
    bool Reset(int32_t nMethod, bool bRun);
    bool CanRunWithoutReset() const;
    bool Close();
    void ClearError();
    // A stop signal came: the next step fails with strWhy as a failed step
    // would, and Close then puts the calibration back and lets the probe go.
    // It stays in force for the rest of the program.
    void RequestStop(const std::string& strWhy);
    // A command that stopped on an exception (memory running out and the
    // like): what it preserved goes back to the chip, an open connection is
    // closed, and the user is told why. Never throws.
    void Abandon(const std::string& strWhy);

    // Over the boot loader library: true when the connected chip's loader
    // is locked and no password was given for it (nothing is sent to find
    // out). Never reports an error.
    bool BootLoaderLocked();
    // Lets the probe go without a word, so that the next Connect opens it
    // anew (with a password given meanwhile).
    void Release();

    bool HasError() const { return m_bError; }
    // True while a library call runs; the dialog's events are handled meanwhile.
    bool IsCalling() const { return m_library.IsRunning(); }
    // Where a verified memory first differs from its image: the address
    // (-1 when it matched or was not verified; the window's first address
    // when it could not be read back) and both bytes (-1 when unread).
    struct Difference
    {
        int32_t nAddress = -1;
        int nImage = -1;
        int nChip = -1;
    };
    // After Verify, for the program or the data memory.
    int32_t FirstDifference(bool bProgram) const { return Differences(bProgram).nAddress; }
    const Difference& Differences(bool bProgram) const { return bProgram ? m_progDiff : m_dataDiff; }
    // The chip's byte at that address, or -1 when it could not be read.
    int FirstDifferenceOnChipByte(bool bProgram) const { return Differences(bProgram).nChip; }

private:
    struct Window
    {
        int32_t nStart;
        int32_t nEnd;
        int32_t Size() const { return nEnd - nStart + 1; }
        bool Holds(int32_t nFirst, int32_t nLast) const { return nFirst >= nStart && nLast <= nEnd; }
    };

    // Read from the panes at each use: the device may change between commands.
    Window ProgWindow() const;
    Window DataWindow() const;

    // Runs call(ops) on the library's thread; every use of the library
    // goes through here, so no two calls ever overlap.
    template <typename F>
    auto Library(F&& call)
    {
        return m_library.Run([&] { return call(GetTargetOps()); });
    }

    void ShowStatus(const std::string& strText);
    // True when the step is to be skipped: a step failed before, or a stop
    // was requested (which is reported here as the step's failure).
    bool Latched();
    // Every failure of a command goes to the user through here.
    bool Report(const std::string& strText, const std::string& strDetail);
    // Always returns true, so a step can end with "return ReportError(...)".
    // The library's text for its last error goes under the step's own text;
    // the error is taken from the library here unless already taken.
    bool ReportError(const std::string& strText);
    bool ReportError(const std::string& strText, const TargetError& error);
    // For a step that failed before any library call.
    bool ReportErrorWithoutLibrary(const std::string& strText);

    bool ReadWindow(const Window& window, uint8_t* pBuffer);
    // True when the library wrote nCount bytes from pBytes at nStart.
    bool WriteBytes(int32_t nStart, const uint8_t* pBytes, int32_t nCount);
    // Where the chip first differs from the image (address -1: it matches).
    Difference FirstDifferenceOnChip(const Window& window, const uint8_t* pImage);
    // After a failed step: puts the calibration range read in this command
    // back where the chip lost it, and tells the user.
    void RestoreCalibration();

    // Identify, through the JTAG password where the chip asks for one: the
    // password the user gave in this run, else the one typed when the chip
    // refuses without it. The library's status; on failure its error, taken.
    int32_t IdentifyChip(char* pBuffer, int32_t nCount, TargetError& error);

    CTarvonDlg* m_pDlg;
    bool m_bError = false;
    // The JTAG password of a protected FRAM chip, as the library takes it;
    // held for this run only, never shown or saved.
    std::string m_strJtagPassword;
    int32_t m_nJtagPasswordWords = 0;
    std::string m_strStop;
    // From a succeeded Initialize until the connection's Close.
    bool m_bConnected = false;
    CLibraryThread m_library;
    // The calibration range as read in the running command.
    std::optional<PreservedRange> m_preserved;
    Difference m_progDiff;
    Difference m_dataDiff;
    // The device record the library filled when it identified the chip.
    std::array<char, 100> m_record{};
};
