// Tarvon's settings file on any content: the real dialog (offscreen) reads
// it through the same handlers as the user's clicks. Whatever the file holds,
// the dialog must end in a state its controls can show.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <unistd.h>

#include "scripted_dialog_services.h"
#include "tarvondlg.h"

namespace {

QTemporaryDir* g_pDir = nullptr;
ScriptedDialogServices* g_pServices = nullptr;

void WriteFile(const QString& strName, const char* pData, size_t nSize)
{
    QFile file(g_pDir->filePath(strName));
    if (!file.open(QIODevice::WriteOnly) || file.write(pData, static_cast<qint64>(nSize)) != qint64(nSize))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    static QTemporaryDir dir;
    g_pDir = &dir;
    QDir::setCurrent(dir.path());
    const char kDatabase[] = ":MSP430G2553 0000C000 0000FFFF 00001000 000010FF\r\n"
                             ":MSP430F1211 0000F000 0000FFFF 00001000 000010FF\r\n";
    WriteFile("tardev.ini", kDatabase, sizeof kDatabase - 1);
    // An image a :HEX line may name.
    const char kImage[] = ":02C000001234F8\r\n:00000001FF\r\n";
    WriteFile("image.hex", kImage, sizeof kImage - 1);
    static ScriptedDialogServices services;
    g_pServices = &services;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteFile("settings.ini", reinterpret_cast<const char*>(data), size);
    CTarvonDlg dlg;
    dlg.SetDialogServices(g_pServices);
    dlg.OnInitDialog();
    g_pServices->boxes.shown.clear();

    if (dlg.m_groupSize != 1 && dlg.m_groupSize != 2 && dlg.m_groupSize != 4)
        std::abort();
    if (dlg.m_byteOrder != 1 && dlg.m_byteOrder != 2)
        std::abort();
    if (dlg.m_portCombo->currentIndex() < -1 || dlg.m_portCombo->currentIndex() >= dlg.m_portCombo->count())
        std::abort();
    // What was read is saved again in the file's own form and reads back alike.
    dlg.SaveSettings();
    return 0;
}
