// Loaded into Tarvon with LD_PRELOAD by bench_startup: when the main
// dialog's window is exposed for the first time, it writes one byte to the
// file descriptor named by ZELKON_STARTUP_FD and ends the process at once.
// Tarvon itself is the unchanged program; the library hooks in through the
// routine Qt runs when the application object is made. A message box that
// comes up first (no tardev.ini, no settings.ini) ends the process too,
// naming the box, since the start-up it interrupts is no normal one.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

namespace {

class ExposeWatch : public QObject
{
public:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() != QEvent::Expose || !pWatched->isWindowType() ||
            !static_cast<QWindow*>(pWatched)->isExposed())
            return false;
        for (QWidget* pWidget : QApplication::topLevelWidgets())
        {
            if (pWidget->windowHandle() != pWatched)
                continue;
            if (std::strcmp(pWidget->metaObject()->className(), "CTarvonDlg") == 0)
            {
                const char* fd = std::getenv("ZELKON_STARTUP_FD");
                const char byte = 'x';
                _exit(fd != nullptr && write(std::atoi(fd), &byte, 1) == 1 ? 0 : 2);
            }
            if (auto* pBox = qobject_cast<QMessageBox*>(pWidget))
            {
                std::fprintf(stderr, "startup_probe: a message box came up first: %s\n",
                             pBox->text().toLocal8Bit().constData());
                _exit(3);
            }
        }
        return false;
    }
};

void WatchForTheMainWindow()
{
    QCoreApplication::instance()->installEventFilter(new ExposeWatch);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForTheMainWindow)
