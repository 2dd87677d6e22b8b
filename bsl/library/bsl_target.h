#pragma once
// One connection to a chip's boot loader, with the meaning of each of the
// debug library's operations over it: the state behind the library's
// exported functions (msp430bsl_api.cpp).
//
// The password rule: the boot loader's password is the chip's interrupt
// vectors, and a wrong one can erase the chip. The library sends a password
// only when it is known to be right: the one the user gave
// (password_source.h), or 32 times 0xFF once the chip has been erased. A
// chip whose password is not given is opened only by the erase that the
// user asked for (erase all memory; or the code memory, where the family's
// loader erases only that); every other protected operation is refused
// with a text that says how to give the password.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boot_loader.h"
#include "chipcatalog.h"
#include "password_source.h"
#include "serial_port.h"

namespace bsl {

class BslTarget
{
public:
    BslTarget();
    ~BslTarget();

    int32_t Initialize(const char* pszPort, int32_t* pVersion);
    void ChoosePart(const char* pszName);
    // Who refuses the simulator ("/nosim"); empty: it may be used.
    void RefuseSimulator(const char* pszBy);
    // The first byte that differed in the last VerifyMem, when the loader
    // found it: its address and the chip's byte.
    bool FirstDifference(int32_t* pAddress, uint8_t* pChip) const;
    // Whether the line opened last is the simulator's.
    bool LineIsSimulator() const { return m_bSimulatedLine; }
    int32_t GetExtVoltage(int32_t* pVoltage, int32_t* pState);
    int32_t GetCurVCCT(int32_t* pVoltage);
    int32_t VCC(int32_t nVoltage);
    int32_t Configure(int32_t nMode, int32_t nValue);
    int32_t OpenDevice();
    int32_t GetFoundDevice(char* pBuffer, int32_t nCount);
    int32_t Erase(int32_t nType, int32_t nAddress, int32_t nLength);
    int32_t EraseCheck(int32_t nAddress, int32_t nLength);
    int32_t VerifyMem(int32_t nAddress, int32_t nLength, const uint8_t* pBuffer);
    int32_t Memory(int32_t nAddress, char* pBuffer, int32_t nCount, int32_t nRw);
    int32_t Reset(int32_t nMethod, int32_t nExecute, int32_t nRelease);
    int32_t Run(int32_t nMode, int32_t nRelease);
    int32_t Secure();
    int32_t Close();
    int32_t FwUpdate();

    int32_t ErrorNumber();
    const char* ErrorString(int32_t nNumber);

private:
    int32_t Fail(int32_t nNumber, const std::string& strText);
    // The loader's failure, with what was being done.
    int32_t FailLoader(int32_t nNumber, const std::string& strDoing);
    // Nonzero (and the error set) when there is no boot loader to talk to.
    int32_t NeedLoader();
    // Sends the known password unless the loader is open already; false
    // (and the error set) when it stays locked.
    bool Unlock(int32_t nNumber, const std::string& strDoing);
    // Opens a locked loader by erasing the chip, for an erase the user
    // asked for. bMainOnly: only the code memory may be lost.
    bool UnlockByErase(bool bMainOnly, int32_t nType);
    bool LearnChip();
    // Moves the line to the fastest rate both the loader and the adapter
    // take, within the user's cap; back at 9600 baud when the loader does
    // not confirm it.
    void SpeedUp();
    // After a password that reset the loader (it listens at 9600 again).
    void FollowRestart();
    // Whether the chip may be written as the chosen part: its id read (now,
    // if not yet) and that part's. False, and the error set, otherwise.
    bool IdentityAllows(int32_t nNumber, const std::string& strDoing);
    // The programs' read of the id word: answered from the id the loader
    // told; false when the read goes to the chip as any other.
    bool AnswerIdRead(uint32_t nAddress, int32_t nCount, uint8_t* pOut);
    // The vectors now on the chip, known: kept for the next session's check
    // of a saved password (vector_record.h).
    void VectorsNow(const Bytes& vectors);
    // One write command, and what it leaves in the vectors.
    bool WriteBlock(uint32_t nAddress, const Bytes& data);
    // After an erase of that kind succeeded.
    void NoteErased(int32_t nType, int32_t nAddress, int32_t nLength);

    bool EraseRom(int32_t nType, int32_t nAddress, int32_t nLength);
    bool Erase5xx(int32_t nType, int32_t nAddress, int32_t nLength);
    bool EraseByWriting(uint32_t nFirst, uint32_t nLast);
    bool EraseAllButLockedSegment();

    bool ReadRange(uint32_t nAddress, uint32_t nCount, uint8_t* pOut);
    bool WriteRange(uint32_t nAddress, uint32_t nCount, const uint8_t* pIn);
    bool IsFram() const;
    bool LockedSegmentKept() const;
    ChipRange LockedSegment() const;
    void Notice(const std::string& strText);

    SerialPort m_port;
    std::string m_strPort;
    std::string m_strSimulatorRefusedBy;
    uint32_t m_nRateCap = 115200;  // MSP430_BSL_BAUD, bsl_baud=
    bool m_bSpedUp = false;        // the rate was chosen for this loader
    bool m_bSimulatedLine = false;
    std::optional<Bytes> m_vectors;  // the chip's vectors, when known
    std::optional<BootLoader::Difference> m_difference;
    std::unique_ptr<BootLoader> m_loader;
    GivenPassword m_given;
    bool m_bUnlocked = false;
    bool m_bStarted = false;             // Initialize was called once
    bool m_bProgramRunning = false;      // the loader was left: the chip runs its program
    bool m_bInfoUnlocked = false;        // MSP430_Configure(5, 1)
    const ChipFacts* m_pChip = nullptr;  // the part, when its id names one layout
    std::optional<ChipRange> m_locked;   // the locked segment all parts of the id share
    uint16_t m_nDeviceId = 0;
    Bytes m_idBytes;                       // the id word as it stands in memory, once read
    const ChipFacts* m_pChosen = nullptr;  // the part the programs chose, when its id is known
    std::vector<uint16_t> m_chosenWords;    // the id words a chip of that part carries
    bool m_bSupplyNoticeGiven = false;
    bool m_bLinesNoticeGiven = false;

    int32_t m_nError = 0;
    int32_t m_nLastNumber = 0;
    std::string m_strLastText;
    std::string m_strReturned;
};

}  // namespace bsl
