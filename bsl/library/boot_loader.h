#pragma once
// What the library asks of a chip's boot loader, whichever protocol it
// speaks: the ROM boot loader of the 1xx/2xx/4xx families
// (rom_boot_loader.cpp) or the boot loader of the 5xx/6xx and FRAM families
// (uart5xx_boot_loader.cpp). Every call sends its commands and waits for the
// answers, at most a few seconds each; a failure leaves the reason in
// Error() and its kind in Fault().

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial_port.h"

namespace bsl {

using Bytes = std::vector<uint8_t>;

enum class Fault
{
    None,
    Locked,    // a protected command while the password has not been given
    Refused,   // the loader answered that it could not do it
    NoAnswer,  // nothing came back in time
    Line,      // the serial port failed
    Garbled,   // an answer that is no answer of the protocol
};

enum class PasswordResult
{
    Accepted,
    Wrong,   // the loader took it as wrong (a 5xx/FRAM loader has erased its code memory)
    Failed,  // no answer, or a line error: see Error()
};

class BootLoader
{
public:
    explicit BootLoader(SerialPort& port) : m_port(port) {}
    virtual ~BootLoader() = default;

    virtual bool IsRom() const = 0;
    // Bytes per read or write command.
    virtual int32_t BlockSize() const = 0;

    virtual PasswordResult SendPassword(const Bytes& password) = 0;
    // The rates the loader can change to, fastest first (empty: it stays at
    // 9600 baud).
    virtual std::vector<uint32_t> Rates() const = 0;
    // Asks the loader to go to the rate, sets the line to it and checks that
    // the loader answers there. nFamily: the ROM loaders' chip family (1, 2
    // or 4), whose clock settings go with the command.
    // bConfirm false: the line is handed back, nothing more is asked.
    virtual bool ChangeRate(uint32_t nBaud, int nFamily, bool bConfirm = true) = 0;
    // The last password reset the loader (an FRAM loader after a wrong
    // one): it listens at 9600 baud again.
    virtual bool Restarted() const { return false; }
    // What the loader erases when a password is wrong: "" when nothing.
    virtual std::string WrongPasswordErases() const = 0;
    virtual bool Read(uint32_t nAddress, uint16_t nCount, Bytes& out) = 0;
    virtual bool Write(uint32_t nAddress, const Bytes& data) = 0;
    // ROM: 0x18 (main and all information memory); 5xx/FRAM: 0x15.
    virtual bool MassErase() = 0;
    virtual bool EraseSegment(uint32_t nAddress) = 0;
    // Starts the program at the address; the loader answers nothing.
    virtual bool LoadPc(uint32_t nAddress) = 0;

    // ROM: all of main memory (0x16 with the main key). 5xx/FRAM: MassErase.
    virtual bool EraseMain(uint32_t nAddress) = 0;
    // Whether the chip holds the bytes over the range: the loader's CRC of
    // it where it has one, else a read and compare. bSame is false at the
    // first part that differs.
    virtual bool Matches(uint32_t nAddress, const uint8_t* pBytes, uint32_t nCount, bool& bSame);
    // Whether the bytes are all 0xFF: the loader's own check where it has
    // one, else as Matches.
    virtual bool CheckBlank(uint32_t nAddress, uint32_t nCount, bool& bBlank);
    // ROM: the 16 bytes of TX version (the ROM's 0x0FF0..0x0FFF), which needs
    // no password. 5xx/FRAM: false.
    virtual bool TxVersion(Bytes&) { return Fail(Fault::Refused, "The boot loader has no TX version"); }
    // 5xx: lets the next segment erase or write reach information segment A.
    virtual bool ToggleInfoALock()
    {
        return Fail(Fault::Refused, "The boot loader has no lock of segment A");
    }

    // After Matches found a difference: its first byte's address and the
    // chip's byte there, when the loader narrowed it down.
    struct Difference
    {
        uint32_t nAddress = 0;
        uint8_t nChip = 0;
    };
    const std::optional<Difference>& FirstDifference() const { return m_firstDifference; }

    Fault LastFault() const { return m_fault; }
    const std::string& Error() const { return m_strError; }

protected:
    bool Fail(Fault fault, const std::string& strText)
    {
        m_fault = fault;
        m_strError = strText;
        return false;
    }
    void Clear()
    {
        m_fault = Fault::None;
        m_strError.clear();
    }

    // Reads the range and notes its first byte that differs from pBytes.
    bool FindDifference(uint32_t nAddress, const uint8_t* pBytes, uint32_t nCount);

    SerialPort& m_port;
    std::optional<Difference> m_firstDifference;
    Fault m_fault = Fault::None;
    std::string m_strError;
};

}  // namespace bsl
