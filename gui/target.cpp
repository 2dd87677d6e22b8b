// The dialog's target steps: status, library call, failure message, latch.

#include "target.h"

#include <algorithm>
#include <vector>

#include "chip_identity.h"
#include "chipcatalog.h"
#include "msp430_values.h"
#include "targetloader.h"
#include "targetops.h"
#include "tarvondlg.h"
#include "verify_range.h"

CTarget::CTarget(CTarvonDlg* pDlg) : m_pDlg(pDlg)
{
}

CTarget::Window CTarget::ProgWindow() const
{
    return {m_pDlg->m_progEdit.m_nStart, m_pDlg->m_progEdit.m_nEnd};
}

CTarget::Window CTarget::DataWindow() const
{
    return {m_pDlg->m_dataEdit.m_nStart, m_pDlg->m_dataEdit.m_nEnd};
}

void CTarget::ShowStatus(const std::string& strText)
{
    m_pDlg->SetStatus(QString::fromStdString(strText));
}

bool CTarget::Report(const std::string& strText, const std::string& strDetail)
{
    m_bError = true;
    m_pDlg->ShowError(QString::fromStdString(strText), QString::fromStdString(strDetail));
    return true;
}

bool CTarget::ReportError(const std::string& strText)
{
    // Taken before anything else can replace the library's last error (and
    // reading it resets it), copied before the library reuses its buffer.
    return ReportError(strText, Library([](const TargetOps& ops) { return TakeTargetError(ops); }));
}

bool CTarget::ReportError(const std::string& strText, const TargetError& error)
{
    return Report(strText, error.strText);
}

bool CTarget::ReportErrorWithoutLibrary(const std::string& strText)
{
    return Report(strText, std::string());
}

void CTarget::ClearError()
{
    m_bError = false;
}

void CTarget::RequestStop(const std::string& strWhy)
{
    m_strStop = strWhy;
}

bool CTarget::Latched()
{
    if (!m_bError && !m_strStop.empty())
        ReportErrorWithoutLibrary(m_strStop);
    return m_bError;
}

bool CTarget::Connect(const char* pszPort, bool bSpyBiWire)
{
    if (Latched())
        return true;

    ShowStatus("Initializing...");
    int32_t fwVersion = 0;
    std::string strPort = pszPort ? pszPort : "";
    if (Library([&](const TargetOps& ops) { return ops.Initialize(strPort.data(), &fwVersion); }) != 0)
    {
        TargetError error = Library([](const TargetOps& ops) { return TakeTargetError(ops); });
        error.strText += "\n" + ProbeOpenAdvice(LoadedTargetIsSimulator(), error.nNumber);
        return ReportError("Cannot connect to programmer!", error);
    }
    m_bConnected = true;

    if (FirmwareNeedsUpdate(fwVersion))
    {
        ShowStatus("Updating programmer firmware...");
        if (Library([](const TargetOps& ops) { return ops.FET_FwUpdate(nullptr, nullptr, 0); }) != 0)
            return ReportError("Cannot update firmware of programmer!");
    }

    ShowStatus("Setting power souce...");
    int32_t power = 0;
    int32_t pwr_state = 0;
    if (Library([&](const TargetOps& ops) { return ops.GetExtVoltage(&power, &pwr_state); }) != 0)
        return ReportError("Cannot get power state of target board");
    switch (pwr_state)
    {
    case MSP430_SUPPLY_NONE:
        if (Library([](const TargetOps& ops) { return ops.VCC(MSP430_PROGRAMMING_VCC); }) != 0)
            return ReportError("Cannot set power for target board");
        break;
    case MSP430_SUPPLY_LOW: return ReportErrorWithoutLibrary("Detected power supply is too low!");
    case MSP430_SUPPLY_OK: break;
    case MSP430_SUPPLY_HIGH: return ReportErrorWithoutLibrary("Detected power supply is too high!");
    default: return ReportErrorWithoutLibrary("Unknown error!");
    }

    ShowStatus("Configuring interface...");
    const int32_t nInterface = bSpyBiWire ? MSP430_INTERFACE_SPY_BI_WIRE : MSP430_INTERFACE_JTAG_ON_SBW_CHIP;
    if (Library(
            [&](const TargetOps& ops) { return ops.Configure(MSP430_CONFIGURE_INTERFACE, nInterface); }) != 0)
        return ReportError("Cannot configure interface with target device!");

    ShowStatus("Identifying target device...");
    m_record.fill(0);
    TargetError identifyError;
    if (IdentifyChip(m_record.data(), static_cast<int32_t>(m_record.size()), identifyError) != 0)
        return ReportError("Cannot identify target device!", identifyError);

    ShowStatus("Configuring...");
    TargetError error;
    if (!Library([&](const TargetOps& ops) { return SwitchVerificationOn(ops, error); }))
        return ReportError("Error configuring programmer!", error);
    if (Library([](const TargetOps& ops) { return ops.Configure(MSP430_CONFIGURE_LOCKED_SEGMENT, 1); }) != 0)
        return ReportError("Error unlocking flash memory!");
    return false;
}

bool CTarget::CheckChip(const std::string& strModel, std::string& strMismatch)
{
    strMismatch.clear();
    if (Latched())
        return true;
    // The device record the library filled when it identified the chip
    // ("Identifying target device..."): no call of its own.
    const ChipFacts* pChip = FindChip(strModel);
    const ChipIdentity identity =
        CheckChipIdentity(m_record.data(), static_cast<int32_t>(m_record.size()), strModel,
                          pChip != nullptr ? pChip->window.nFirst : 0, pChip != nullptr ? pChip->window.nLast : 0);
    if (identity.bFailed)
        return ReportErrorWithoutLibrary(identity.strText);
    if (identity.bMismatch)
        strMismatch = identity.strText;
    return false;
}

bool CTarget::BootLoaderLocked()
{
    if (m_bError || !m_bConnected || !LoadedTargetIsBootLoader())
        return false;
    // The reset vector: a locked loader refuses it without sending the
    // password it does not have.
    char bytes[2] = {};
    if (Library([&](const TargetOps& ops) {
            return ops.Memory(MSP430_RESET_VECTOR, bytes, 2, MSP430_MEMORY_READ);
        }) == 0)
        return false;
    const TargetError error = Library([](const TargetOps& ops) { return TakeTargetError(ops); });
    return error.nNumber == MSP430_ERR_WRONG_PASSWORD;
}

void CTarget::Release()
{
    if (m_bConnected)
        Library([](const TargetOps& ops) { return ops.Close(0); });
    m_bConnected = false;
}

void CTarget::Decline()
{
    if (m_bConnected)
        Library([](const TargetOps& ops) { return ops.Close(0); });
    m_bConnected = false;
    m_bError = true;
}

bool CTarget::Erase(bool bEraseProg, bool bEraseData)
{
    if (Latched())
        return true;

    // Erase-all is one call that never looks at the data window; it is not
    // the same as the two partial erases one after the other. Both whole-
    // memory erases name the reset vector's word, which every chip has.
    if (bEraseProg && bEraseData)
    {
        ShowStatus("Erasing all memories...");
        if (Library([](const TargetOps& ops) {
                return ops.Erase(MSP430_ERASE_ALL, MSP430_RESET_VECTOR, MSP430_RESET_VECTOR_SIZE);
            }) != 0)
            return ReportError("Could NOT erase ALL memories!");
        return false;
    }
    if (bEraseProg)
    {
        ShowStatus("Erasing program memory...");
        if (Library([](const TargetOps& ops) {
                return ops.Erase(MSP430_ERASE_MAIN, MSP430_RESET_VECTOR, MSP430_RESET_VECTOR_SIZE);
            }) != 0)
            return ReportError("Could NOT erase program memory!");
    }
    if (bEraseData)
    {
        ShowStatus("Erasing data memory...");
        const Window data = DataWindow();
        if (Library([&](const TargetOps& ops) {
                return ops.Erase(MSP430_ERASE_SEGMENTS, data.nStart, data.Size());
            }) != 0)
            return ReportError("Could NOT erase data memory!");
    }
    return false;
}

bool CTarget::BlankCheck(bool& bProgBlank, bool& bDataBlank)
{
    if (Latched())
        return true;

    ShowStatus("Blank checking device...");
    // A memory that is not blank is a result, not a failure.
    TargetError error;
    const auto check = [&](const Window& window, bool& bBlank) {
        const BlankCheckResult result = Library(
            [&](const TargetOps& ops) { return CheckBlank(ops, window.nStart, window.Size(), error); });
        bBlank = result == BlankCheckResult::Blank;
        return result != BlankCheckResult::Failed;
    };
    if (!check(ProgWindow(), bProgBlank))
        return ReportError("Error blank checking PROGRAM memory!", error);
    // A device without data memory has nothing there to be other than blank.
    bDataBlank = true;
    if (DataWindow().Size() > 0 && !check(DataWindow(), bDataBlank))
        return ReportError("Error blank checking DATA memory!", error);
    return false;
}

bool CTarget::ReadCalibration(int32_t nFirst, int32_t nLast, std::unique_ptr<uint8_t[]>& pBuffer)
{
    if (Latched())
        return true;

    ShowStatus("Reading calibration data...");
    if (nFirst > nLast)
        return ReportErrorWithoutLibrary("Error reading calibration data!");

    // The range is tested before anything is allocated, so a range from
    // outside the windows can never ask for a huge buffer.
    const Window prog = ProgWindow();
    const Window data = DataWindow();
    if (!prog.Holds(nFirst, nLast) && !data.Holds(nFirst, nLast))
        return ReportErrorWithoutLibrary("Error reading calibration data!");

    const int32_t nCount = nLast - nFirst + 1;
    pBuffer = std::make_unique<uint8_t[]>(nCount);
    char* pBytes = reinterpret_cast<char*>(pBuffer.get());
    if (Library([&](const TargetOps& ops) {
            return ops.Memory(nFirst, pBytes, nCount, MSP430_MEMORY_READ);
        }) != 0)
        return ReportError("Error reading calibration data!");
    const Window area = prog.Holds(nFirst, nLast) ? prog : data;
    m_preserved = PreservedRange{nFirst, std::vector<uint8_t>(pBuffer.get(), pBuffer.get() + nCount),
                                 area.nStart, area.Size()};
    return false;
}

bool CTarget::WriteCalibration(int32_t nFirst, int32_t nLast, const uint8_t* pBuffer)
{
    if (Latched())
        return true;

    ShowStatus("Writing calibration data...");
    if (!pBuffer || nFirst > nLast)
        return ReportErrorWithoutLibrary("Could not write calibration data!");
    if (!WriteBytes(nFirst, pBuffer, nLast - nFirst + 1))
        return ReportError("Could not write calibration data!");
    return false;
}

bool CTarget::ReadWindow(const Window& window, uint8_t* pBuffer)
{
    char* pBytes = reinterpret_cast<char*>(pBuffer);
    return Library([&](const TargetOps& ops) {
               return ops.Memory(window.nStart, pBytes, window.Size(), MSP430_MEMORY_READ);
           }) == 0;
}

bool CTarget::WriteBytes(int32_t nStart, const uint8_t* pBytes, int32_t nCount)
{
    // The library takes a writable pointer even for a write; it does not change the bytes.
    char* pWritable = reinterpret_cast<char*>(const_cast<uint8_t*>(pBytes));
    return Library([&](const TargetOps& ops) {
               return ops.Memory(nStart, pWritable, nCount, MSP430_MEMORY_WRITE);
           }) == 0;
}

bool CTarget::ReadMemory(uint8_t* pProg, uint8_t* pData)
{
    if (Latched())
        return true;

    if (pProg)
    {
        ShowStatus("Reading program memory...");
        if (!ReadWindow(ProgWindow(), pProg))
            return ReportError("Error reading PROGRAM memory!");
    }
    if (pData)
    {
        ShowStatus("Reading data memory...");
        if (!ReadWindow(DataWindow(), pData))
            return ReportError("Error reading DATA memory!");
    }
    return false;
}

CTarget::Difference CTarget::FirstDifferenceOnChip(const Window& window, const uint8_t* pImage)
{
    if (window.Size() <= 0)
        return {window.nStart};
    const VerifyResult result =
        Library([&](const TargetOps& ops) { return VerifyRange(ops, window.nStart, pImage, window.Size()); });
    switch (result.outcome)
    {
    case VerifyOutcome::Match: return {};
    // A window that could not be compared is no match, with nothing known of its bytes.
    case VerifyOutcome::Failed: return {window.nStart};
    case VerifyOutcome::Differs: break;
    }
    return {result.nAddress, result.nImage, result.nChip};
}

bool CTarget::Verify(const uint8_t* pProg, const uint8_t* pData, bool& bProgMatch, bool& bDataMatch)
{
    m_progDiff = {};
    m_dataDiff = {};
    if (Latched())
        return true;

    ShowStatus("Verifying flash memories...");
    // A memory that is not compared holds no difference.
    bProgMatch = true;
    bDataMatch = true;
    if (pProg)
    {
        m_progDiff = FirstDifferenceOnChip(ProgWindow(), pProg);
        bProgMatch = m_progDiff.nAddress < 0;
    }
    if (pData)
    {
        m_dataDiff = FirstDifferenceOnChip(DataWindow(), pData);
        bDataMatch = m_dataDiff.nAddress < 0;
    }
    return false;
}

bool CTarget::WriteMemory(const uint8_t* pProg, const uint8_t* pData)
{
    if (Latched())
        return true;

    if (pProg)
    {
        ShowStatus("Writing to code flash memory...");
        const Window prog = ProgWindow();
        if (!WriteBytes(prog.nStart, pProg, prog.Size()))
            return ReportError("Could not write to device flash CODE memory!");
    }
    // A stop asked for during the code write ends the command before the
    // information memory is touched.
    if (pData && pProg && Latched())
        return true;
    if (pData)
    {
        ShowStatus("Writing to data flash memory...");
        const Window data = DataWindow();
        if (!WriteBytes(data.nStart, pData, data.Size()))
            return ReportError("Could not write to device flash DATA memory!");
    }
    return false;
}

bool CTarget::Secure()
{
    if (Latched())
        return true;

    ShowStatus("Securing device...");
    if (Library([](const TargetOps& ops) { return ops.Secure(); }) != 0)
        return ReportError("Could not secure device!");
    return false;
}

bool CTarget::Reset(int32_t nMethod, bool bRun)
{
    if (Latched())
        return true;

    if (nMethod == 0 && bRun && CanRunWithoutReset())
    {
        ShowStatus("Running device...");
        if (Library([](const TargetOps& ops) { return ops.Run(MSP430_RUN_FREE, 1); }) != 0)
            return ReportError("Cannot run device!");
        return false;
    }

    ShowStatus("Resetting device...");
    // With run set the chip runs after the reset and the probe lets go of it.
    const int32_t nRun = bRun ? 1 : 0;
    if (Library([&](const TargetOps& ops) { return ops.Reset(nMethod, nRun, nRun); }) != 0)
        return ReportError("Cannot reset device!");
    return false;
}

bool CTarget::CanRunWithoutReset() const
{
    return GetTargetOps().Run != nullptr;
}

void CTarget::RestoreCalibration()
{
    const PreservedRange range = std::move(*m_preserved);
    m_preserved.reset();
    switch (Library([&](const TargetOps& ops) { return RestorePreservedRange(ops, range); }))
    {
    case RestoreOutcome::Intact: break;
    case RestoreOutcome::Restored:
        m_pDlg->Services().Show("Calibration data restored.", "Calibration", msgbox::Buttons::Ok,
                                msgbox::Icon::Information);
        break;
    case RestoreOutcome::Failed:
        Report("Could not restore calibration data! Its bytes were:", FormatPreservedBytes(range));
        break;
    }
}

bool CTarget::Close()
{
    // A command ends here: what it preserved must not outlive it, and after
    // a failure the chip gets it back first.
    Latched();
    if (m_preserved && m_bError)
        RestoreCalibration();
    m_preserved.reset();
    if (m_bError)
    {
        // The program is about to quit: the probe is let go.
        if (!m_strStop.empty() && m_bConnected)
        {
            Library([](const TargetOps& ops) { return ops.Close(0); });
            m_bConnected = false;
        }
        return true;
    }

    ShowStatus("Closing connection...");
    if (Library([](const TargetOps& ops) { return ops.Close(0); }) != 0)
        return ReportError("Cannot close the JTAG connection");
    m_bConnected = false;
    return false;
}

void CTarget::Abandon(const std::string& strWhy)
{
    // Set first, so that a failed restore below reports with the latch set.
    m_bError = true;
    try
    {
        if (m_preserved)
            RestoreCalibration();
        if (m_bConnected)
            Library([](const TargetOps& ops) { return ops.Close(0); });
    }
    catch (const std::exception&)
    {
        // Nothing more can be done for the chip; the box below still says
        // why the command stopped.
    }
    m_preserved.reset();
    m_bConnected = false;
    Report("Command stopped!", strWhy);
}
