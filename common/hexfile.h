#pragma once
// The memory image of one chip: two address windows (data = information
// memory, program = main flash) over byte buffers that the caller owns, and
// the readers and writers of the three programming file formats.
//
// The caller sets the four window bounds before every call and passes two
// buffers, each at least as long as its window. Address A of a window lies at
// position A - start of that window's buffer. Both ends are included; a
// window whose end is one below its start (or any end below the start) is
// empty. All file operations return 1 for success and 0 for failure.
//
// Messages and questions go through the CMessageBox given to the constructor
// or SetMessageBox. Without one, messages are dropped and every Yes/No
// question is answered No, so an unattended read never goes on silently past
// data it cannot place.

#include <cstdint>
#include <functional>
#include <cstdio>
#include <string>
#include <string_view>

#include "messagebox.h"

class CSafeFile;

class CHexFile
{
public:
    CHexFile();
    explicit CHexFile(CMessageBox* pMessageBox);
    void SetMessageBox(CMessageBox* pMessageBox);

    uint32_t m_dataStart, m_dataEnd, m_progStart, m_progEnd;
    // A window of nSize bytes from nStart; a size of 0 makes it empty at
    // nStart (end one below it), which a TI-TXT writer still names.
    void SetDataWindow(uint32_t nStart, uint32_t nSize);
    void SetProgWindow(uint32_t nStart, uint32_t nSize);

    // Optional maps of the bytes a read filled, one per window byte like the
    // buffers and owned by the caller: a reader sets the flag of every byte
    // the file gave (a binary file gives its whole window). Null maps, the
    // default, are left alone; the reader never clears a flag.
    unsigned char* m_pDataFilled = nullptr;
    unsigned char* m_pProgFilled = nullptr;

    // Readers: a file that is not a regular file (a folder, a named pipe) is
    // refused at once, never waited on. With both flag pointers null this is the graphical variant
    // (shows the two "No data loaded" messages); with flag pointers given, the
    // console variant (stores 1 or 0 per window instead of the messages).
    // Readers only change the buffer bytes that the file gives. Text lines may
    // be of any length and end in LF or CR LF. An Intel HEX line too short for
    // its byte count, or with a non-hex character in its fields, is reported
    // as a checksum error. A TI-TXT data line is bytes of two hex digits between
    // blanks (spaces, tabs); any other character, a lone digit or a run of
    // three, and an address line that is not "@" and a hex number, is refused
    // naming the file, line and column, before any byte of that line is placed.
    // ReadBinary neither loads nor reports an empty window.
    int ReadIntelHex(std::string fileName, unsigned char* pDataBuf, unsigned char* pProgBuf,
                     int* pDataLoaded = nullptr, int* pProgLoaded = nullptr);
    int ReadTiTxt(std::string fileName, unsigned char* pDataBuf, unsigned char* pProgBuf,
                  int* pDataLoaded = nullptr, int* pProgLoaded = nullptr);
    int ReadBinary(std::string fileName, unsigned char* pDataBuf, unsigned char* pProgBuf,
                   int* pDataLoaded = nullptr, int* pProgLoaded = nullptr);
    // The linked program of an MSP430 tool chain (32-bit little-endian ELF,
    // machine 105): the contents of its allocated sections at their load
    // addresses, as objcopy -O ihex extracts them, with the Intel HEX
    // reader's question and report for bytes outside both windows. Any
    // other ELF file, or a damaged one, is refused with a message naming
    // the file before any byte is placed. There is no ELF writer.
    int ReadElf(std::string fileName, unsigned char* pDataBuf, unsigned char* pProgBuf,
                int* pDataLoaded = nullptr, int* pProgLoaded = nullptr);
    // True when the file is a regular file that begins with the ELF magic.
    static bool IsElfFile(const std::string& fileName);

    // The file formats. Which name or switch means which format is each
    // program's own rule; Read and Write are the one place that turns a format
    // into its reader or writer. Read takes a file that begins with the ELF
    // magic as ELF whatever format it was asked for: a compiler's output
    // named app.hex is no Intel HEX file, and reading it as one would give
    // an empty image. Write has no ELF writer and refuses Elf.
    enum class Format
    {
        IntelHex,
        TiTxt,
        Binary,
        Elf
    };
    int Read(Format format, std::string fileName, unsigned char* pDataBuf, unsigned char* pProgBuf,
             int* pDataLoaded = nullptr, int* pProgLoaded = nullptr);
    int Write(Format format, std::string fileName, const unsigned char* pDataBuf,
              const unsigned char* pProgBuf);

    // Writers save the whole of both windows, data window first. The file is
    // written beside the target under a temporary name and renamed over it at
    // the end, so a failed save leaves an existing file as it was.
    int WriteIntelHex(std::string fileName, const unsigned char* pDataBuf, const unsigned char* pProgBuf);
    int WriteTiTxt(std::string fileName, const unsigned char* pDataBuf, const unsigned char* pProgBuf);
    int WriteBinary(std::string fileName, const unsigned char* pDataBuf, const unsigned char* pProgBuf);

    // Sums count two-digit hex values from p on (the text after a record's
    // colon, count = byte count + 5) and returns 1 when the sum is 0 modulo
    // 256. A character that is not a hex digit (the terminating NUL of a
    // short line included) makes the line invalid and returns 0, so it never
    // reads past the end of a C string.
    int CheckLine(const char* p, int count);

    // The two upper-case hex digits that make the sum of the record body
    // (byte count through last data byte, no colon) 0 modulo 256: "00" when
    // the body already sums to 0. Non-hex characters count as 0. The writer
    // makes its records' checksums with it and CheckLine tests them with it.
    static std::string CalcChecksum(std::string_view body);

    // The system's reason why the last file operation could not open or
    // save its file ("No such file or directory"); empty when it could, or
    // when it failed for another reason.
    const std::string& SystemError() const { return m_strSystemError; }

    // text followed by " (reason)", or text alone when reason is empty.
    static std::string WithReason(const std::string& text, const std::string& reason);

    // What the last read found outside both windows and did not load: Intel
    // HEX data bytes (once the user chose to go on past them) and, in a
    // binary image, bytes other than the blank value. A file built for
    // another chip shows itself here. The graphical variant of the readers
    // shows OutsideText in a box; the console program prints it itself.
    uint64_t OutsideCount() const { return m_nOutsideCount; }
    uint32_t FirstOutside() const { return m_nFirstOutside; }
    // "37 bytes of the file lie outside the device's memory (the first at
    // 0x4400) and were NOT loaded!"; empty when nothing fell outside.
    std::string OutsideText() const;

private:
    std::string m_strSystemError;
    uint64_t m_nOutsideCount = 0;
    uint32_t m_nFirstOutside = 0;

    CMessageBox* m_pMessageBox;

    msgbox::Answer Message(const std::string& text, const std::string& caption,
                           msgbox::Buttons buttons = msgbox::Buttons::Ok,
                           msgbox::Icon icon = msgbox::Icon::None);
    void StartRead();
    void NoteOutside(uint32_t address, uint64_t count = 1);
    // One byte of a file at nAddress into the window that holds it; outside
    // both, the user is asked once (bAsked) whether to go on. False when the
    // answer was No: the reader then gives up.
    struct LoadState
    {
        bool bDataLoaded = false;
        bool bProgLoaded = false;
        bool bAsked = false;
    };
    bool PlaceByte(uint64_t nAddress, unsigned char byte, unsigned char* pDataBuf, unsigned char* pProgBuf,
                   LoadState& state);
    void ReportLoaded(bool bDataLoaded, bool bProgLoaded, int* pDataLoaded, int* pProgLoaded);
    // The one way every reader opens its file: bOpened is the outcome of
    // the open; on failure the system's reason is kept and, with a text,
    // shown after it. Returns bOpened.
    bool Opened(bool bOpened, const char* pszFailText);
    // The one way every writer saves: writeBody fills the file, which then
    // replaces the target; on any failure pszFailText is shown with the
    // system's reason and 0 returned.
    int Save(const std::string& fileName, const char* pszFailText,
             const std::function<void(CSafeFile&)>& writeBody);
    void ReportOutside(bool bConsoleVariant);
    // Notes the bytes of a binary image outside both windows that are not blank.
    void CountOutside(FILE* pFile, uint64_t length);
};
