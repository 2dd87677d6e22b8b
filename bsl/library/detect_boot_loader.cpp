#include "detect_boot_loader.h"

#include "boot_loaders.h"
#include "rom_protocol.h"

namespace bsl {

bool AnswersAs5xx(BootLoader& loader);
bool RomAnsweredLate(const BootLoader& loader);

namespace {

// A ROM loader answers SYNC within a byte's time (about 1 ms at 9600 baud);
// a 5xx/FRAM loader must get the rest of its packet before it gives up on
// a half-received one.
constexpr int kSyncAnswerMs = 150;

}  // namespace

std::unique_ptr<BootLoader> DetectBootLoader(SerialPort& port, std::string& strError)
{
    port.DropInput();
    if (!port.Write({rom::kSync}))
    {
        strError = port.Error();
        return nullptr;
    }
    uint8_t nByte = 0;
    if (port.ReadByte(nByte, kSyncAnswerMs))
    {
        if (nByte == rom::kAck)
            return MakeRomBootLoader(port, true);
        strError = "The device on " + port.Path() + " answered 0x80 with a byte that no boot loader sends";
        return nullptr;
    }
    if (!port.Error().empty())
    {
        strError = port.Error();
        return nullptr;
    }
    std::unique_ptr<BootLoader> loader = MakeUart5xxBootLoader(port);
    if (AnswersAs5xx(*loader))
        return loader;
    if (RomAnsweredLate(*loader))
    {
        // A ROM loader slow to answer SYNC took the packet's rest as a frame
        // of its own: once the line is quiet it is synced again.
        Resync(port);
        return MakeRomBootLoader(port, false);
    }
    if (loader->LastFault() == Fault::NoAnswer)
        strError =
            "No boot loader answers on " + port.Path() + " (nothing came back within " +
            std::to_string(kAnswerTimeoutMs / 1000) +
            " s). Check the wiring: the adapter's TX to the chip's boot loader RX pin and RX to its TX "
            "pin, DTR to RST, RTS to TEST, a common ground, and the board powered.";
    else
        strError = "No boot loader on " + port.Path() + ": " + loader->Error();
    return nullptr;
}

}  // namespace bsl
