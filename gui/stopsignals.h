#pragma once
// Tarvon ended by the desktop (a logout sends TERM, a closed terminal HUP,
// Ctrl+C in it INT) must not die in the middle of a command: after an erase
// the chip's calibration bytes exist only in the program's memory. The
// signals are turned into a call on the dialog's thread, through a pipe the
// handler writes to, and the dialog stops its command like a failed one.

#include <QObject>

#include <functional>

class QSocketNotifier;

class CStopSignals : public QObject
{
public:
    // onSignal runs on the creating thread's event loop with the signal's
    // number, once per signal. Only one object may exist at a time.
    explicit CStopSignals(std::function<void(int)> onSignal);
    // Puts the previous handling of the signals back.
    ~CStopSignals() override;

private:
    void Read();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_pNotifier = nullptr;
};

// "SIGTERM", "SIGHUP", ...
const char* StopSignalName(int nSignal);
