// Open, Reload and Save As of both panes in the three file formats.

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTextCursor>

#include "dialog_fixture.h"
#include "elf_maker.h"
#include "shared_images.h"

namespace {

// Distinct bytes in both panes, so a swapped or shifted byte shows.
void FillPattern(CTarvonDlg& dlg)
{
    // Each byte is the low eight bits of i * 7, plus 1 in the data pane. Index 1 gives 7 in the
    // program pane and 8 in the data pane; index 37 gives 259, stored as 3. Since 7 is odd, no
    // value repeats within 256 consecutive bytes.
    for (CHexEdit* pPane : {&dlg.m_progEdit, &dlg.m_dataEdit})
    {
        for (int i = 0; i < pPane->GetSize(); ++i)
            pPane->m_pData[i] = static_cast<unsigned char>(i * 7 + (pPane == &dlg.m_dataEdit));
        // The bytes went straight into the pane's buffer, so the pane must be given the buffer
        // again to show them.
        pPane->DisplayData(pPane->m_pData);
    }
}

// A linked program for the MSP430F1211 (code from 0xF000): ELF and program
// headers in its first segment, code, and the reset vector.
void WriteElf(const DialogFixture& f, const QString& strName)
{
    // The numbers depend on each other. The first segment maps file offset 0 to 0xEF00, so .text
    // at offset 0x100 lands at 0xEF00 + 0x100 = 0xF000. That segment ends at offset 0x110, where
    // .vectors starts. Its two bytes 00 F0 are the little-endian address 0xF000. Moving one
    // section means changing its segment as well.
    const ElfLayout layout = {
        {{0, 0xEF00, 0xEF00, 0x110, 0x110}, {0x110, 0xFFFE, 0xFFFE, 2, 2}},
        {{".text", 0xF000, 0x100, {0xAA, 0xBB, 0xCC}, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
         {".vectors", 0xFFFE, 0x110, {0x00, 0xF0}, SHT_PROGBITS, SHF_ALLOC}}};
    // A failing QCOMPARE returns from this helper only. The test is marked as failed, but the
    // caller runs on.
    QCOMPARE(MakeElf(f.Path(strName).toStdString(), layout), std::string());
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. QFETCH finds a column by its name and type, so both
// must match the addColumn call. Tests script the dialog through f.services: file names and
// message box answers have to be set before the action that asks for them.
class TestDialogFiles : public QObject
{
    Q_OBJECT

private slots:
    void roundTripThroughSaveAsAndOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Intel HEX") << "image.hex";
        QTest::newRow("Intel HEX named .a43") << "image.a43";
        QTest::newRow("TI-TXT") << "image.txt";
        QTest::newRow("binary") << "image.bin";
    }

    // Saves both patterned panes, clears them and opens the file again. Equal bytes at the end
    // mean that the writer and the reader of the format agree over the whole of both memories.
    void roundTripThroughSaveAsAndOpen()
    {
        QFETCH(QString, name);
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        FillPattern(dlg);
        const auto prog = DialogFixture::Bytes(dlg.m_progEdit);
        const auto data = DialogFixture::Bytes(dlg.m_dataEdit);

        f.services.saveNames = {f.Path(name)};
        dlg.MenuAction(57603)->trigger();
        QVERIFY(QFile::exists(f.Path(name)));
        QCOMPARE(dlg.m_strFileName, f.Path(name));
        QCOMPARE(dlg.windowTitle(), SimTitle("Tarvon - " + f.Path(name)));  // the saved file names the panes
        // The suggested extension is hex in every row, whatever name the user then gives.
        QCOMPARE(f.services.defaultExts, QStringList{"hex"});

        // Without clearing, the final comparison would pass even if Open loaded nothing.
        dlg.OnClearProg();
        dlg.OnClearData();
        // The cleared panes are unsaved edits: the user agrees to replace them.
        f.services.boxes.answers = {msgbox::Answer::Yes};
        f.services.openNames = {f.Path(name)};
        // The button is found by its object name and clicked, so its connection to Open is tested
        // along with the loading.
        QTest::mouseClick(dlg.findChild<QWidget*>("201"), Qt::LeftButton);

        // Open also offers the linker's output, which Save As does not write.
        QCOMPARE(f.services.filters.first(),
                 QString("Hex Files (*.hex *.a43)|*.hex;*.a43|Text Files (*.txt)|*.txt|Binary Files "
                         "(*.bin)|*.bin|All files (*)|*||"));
        QCOMPARE(f.services.filters.last(),
                 QString("Hex Files (*.hex *.a43)|*.hex;*.a43|Text Files (*.txt)|*.txt|Binary Files "
                         "(*.bin)|*.bin|ELF Files (*.elf *.out)|*.elf;*.out|All files (*)|*||"));
        QCOMPARE(dlg.windowTitle(), SimTitle("Tarvon - " + f.Path(name)));
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == prog);
        QVERIFY(DialogFixture::Bytes(dlg.m_dataEdit) == data);
        // The list is compared as a whole: the question must be the only message, so neither the
        // save nor the load may report anything else.
        QCOMPARE(f.services.texts(),
                 std::vector<std::string>{"The memory panes hold unsaved edits.\nReplace them?"});
    }

    // The panes are saved while shown in groups of 2 in byte order 2, then reloaded in byte order
    // 1. If the shown order reached the file, the first pair 00 07 would come back as 07 00 and
    // differ from the bytes taken before the view changed.
    void savesStoredOrderWhateverIsShown()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        FillPattern(dlg);
        const auto prog = DialogFixture::Bytes(dlg.m_progEdit);
        dlg.OnViewGroup(2);
        dlg.OnViewByteOrder(2);

        f.services.saveNames = {f.Path("swapped.bin")};
        dlg.OnFileSaveAs();
        dlg.OnViewByteOrder(1);
        dlg.OnClearProg();
        // Reload takes its path from m_strFileName.
        dlg.m_strFileName = f.Path("swapped.bin");
        // Clearing the pane counts as an unsaved edit, so Reload asks before it replaces the
        // contents.
        f.services.boxes.answers = {msgbox::Answer::Yes};
        dlg.OnFileReload();
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == prog);
    }

    // A file that covers only part of a memory leaves the rest as the pane
    // held it, in the order shown, however the bytes came into the pane.
    void partialLoadKeepsTheRestInItsOrder_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("loadedFirst");
        QTest::newRow("groups of 1 after a load") << 1 << true;
        QTest::newRow("groups of 2 after a load") << 2 << true;
        QTest::newRow("groups of 4 after a load") << 4 << true;
        QTest::newRow("groups of 2 after a group change") << 2 << false;
        QTest::newRow("groups of 4 after a group change") << 4 << false;
    }

    // The expected program bytes are the pattern with only the first two replaced; the data pane
    // must not change at all. Any reordering of the kept bytes, by the view change or by the load,
    // shows as a difference.
    void partialLoadKeepsTheRestInItsOrder()
    {
        QFETCH(int, group);
        QFETCH(bool, loadedFirst);
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        FillPattern(dlg);
        auto prog = DialogFixture::Bytes(dlg.m_progEdit);
        const auto data = DialogFixture::Bytes(dlg.m_dataEdit);
        // These rows bring the pattern in from a file, after the view has been set. The other rows
        // leave the pattern in place and regroup it there, so the bytes reach the same view by a
        // different way.
        if (loadedFirst)
        {
            f.services.saveNames = {f.Path("whole.bin")};
            dlg.OnFileSaveAs();
            dlg.OnClearProg();
            dlg.OnClearData();
        }
        // The view is changed before whole.bin is opened, so that load has to fill panes that are
        // already regrouped.
        dlg.OnViewByteOrder(2);
        dlg.OnViewGroup(group);
        if (loadedFirst)
        {
            f.services.openNames = {f.Path("whole.bin")};
            f.services.boxes.answers = {msgbox::Answer::Yes};
            dlg.OnFileOpen();
        }

        // The record puts AA BB at 0xF000, index 0 of the program pane. Its last byte is the
        // checksum: 02 + F0 + 00 + 00 + AA + BB = 0x257, and A9 brings the low byte to zero.
        // Changing the data or the address needs a new checksum.
        f.WriteFile("part.hex", ":02F00000AABBA9\r\n:00000001FF\r\n");
        f.services.openNames = {f.Path("part.hex")};
        dlg.OnFileOpen();
        prog[0] = 0xAA;
        prog[1] = 0xBB;
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == prog);
        QVERIFY(DialogFixture::Bytes(dlg.m_dataEdit) == data);
    }

    // A file fills only its own bytes: whatever else the panes held stays,
    // and a Write would program it, so the user is told how much remains.
    void loadIntoPanesHoldingOtherBytesSaysHowManyRemain()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        f.WriteFile("part.hex", ":02F00000AABBA9\r\n:00000001FF\r\n");
        f.services.openNames = {f.Path("part.hex")};
        dlg.OnFileOpen();
        // Picks the note out of all messages shown so far, because loading part.hex can also raise
        // others, such as the one about an empty data section. As it looks at the whole list, the
        // list has to be emptied before a later step is checked for having no note.
        const auto noteOfKeptBytes = [&f] {
            std::vector<std::string> notes;
            for (const std::string& text : f.services.texts())
                if (text.find("lie outside this file's data") != std::string::npos)
                    notes.push_back(text);
            return notes;
        };
        // The panes were blank before this load, and blank 0xFF bytes are not counted as
        // remaining.
        QVERIFY(noteOfKeptBytes().empty());

        // Three bytes that part.hex does not cover, at 0xF010, 0xF020 and 0x1003. The first one is
        // 0x00, which counts because only 0xFF is blank. The note must name 0x1003, the lowest
        // address, although it lies in the data pane.
        dlg.m_progEdit.m_pData[0x10] = 0x00;
        dlg.m_progEdit.m_pData[0x20] = 0x5A;
        dlg.m_dataEdit.m_pData[0x3] = 0x01;
        for (CHexEdit* pEdit : {&dlg.m_progEdit, &dlg.m_dataEdit})
        {
            pEdit->DisplayData(pEdit->m_pData);
            // With the edit mark taken off, Reload does not stop to ask about unsaved edits, for
            // which no answer is set here. The note must depend on what the panes hold and not on
            // that mark.
            pEdit->SetModified(false);
        }
        dlg.OnFileReload();
        QCOMPARE(noteOfKeptBytes().size(), size_t(1));
        const std::string text = noteOfKeptBytes().front();
        QVERIFY2(
            text.starts_with("3 bytes of the panes lie outside this file's data and still hold what they "
                             "held before (the first at 0x1003)."),
            text.c_str());
        QVERIFY(text.find("New clears the panes") != std::string::npos);

        // After New nothing remains to tell.
        f.services.boxes.shown.clear();
        f.services.boxes.answers = {msgbox::Answer::Yes};
        dlg.OnNewFile();
        dlg.OnFileReload();
        QVERIFY(noteOfKeptBytes().empty());
    }

    void loadChoosesTheReaderByTheLastThreeCharacters_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("capitals") << "IMAGE.HEX";
        QTest::newRow("no dot") << "imagehex";
    }

    // Loading looks at the last three characters without regard to case and needs no dot, so both
    // IMAGE.HEX and imagehex are read as Intel HEX. Saving is stricter, see
    // saveRefusesOtherExtensionsExactly.
    void loadChoosesTheReaderByTheLastThreeCharacters()
    {
        QFETCH(QString, name);
        DialogFixture f;
        f.WriteFile(name, ":02F00000AABBA9\r\n:00000001FF\r\n");
        f.services.openNames = {f.Path(name)};
        f.dlg->OnFileOpen();
        const auto prog = DialogFixture::Bytes(f.dlg->m_progEdit);
        QCOMPARE(prog[0], (unsigned char)0xAA);
        QCOMPARE(prog[1], (unsigned char)0xBB);
        // The record holds two bytes, so the third must still be blank.
        QCOMPARE(prog[2], (unsigned char)0xFF);
    }

    void loadRefusesOtherEndings()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        f.WriteFile("image.srec", "S00F000068656C6C6F202020202000003C\r\n");
        f.services.openNames = {f.Path("image.srec")};
        dlg.OnFileOpen();
        QCOMPARE(f.services.texts(), std::vector<std::string>{"Error openning file!"});
        // The title takes the name of the chosen file even though the load failed.
        QCOMPARE(dlg.windowTitle(), SimTitle("Tarvon - " + f.Path("image.srec")));
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == DialogFixture::Filled(4096, 0xFF));
    }

    void elfLoadsWhateverItsName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow(".elf") << "app.elf";
        QTest::newRow(".out") << "a.out";
        QTest::newRow("named as Intel HEX") << "app.hex";
        QTest::newRow("no extension") << "firmware";
    }

    // The file is recognised as ELF by its content: app.hex would otherwise go to the Intel HEX
    // reader, and firmware has no known ending at all.
    void elfLoadsWhateverItsName()
    {
        QFETCH(QString, name);
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        WriteElf(f, name);
        f.services.openNames = {f.Path(name)};
        dlg.OnFileOpen();
        // The program has no bytes for the data pane, so this one message is expected. The file
        // headers, which the first segment maps below 0xF000, must not be reported as data outside
        // the chip.
        QCOMPARE(f.services.texts(), std::vector<std::string>{"No data loaded in data section!"});
        QVERIFY(f.services.filters.at(0).contains("ELF Files (*.elf *.out)|*.elf;*.out|"));
        const auto prog = DialogFixture::Bytes(dlg.m_progEdit);
        QCOMPARE(prog[0], (unsigned char)0xAA);
        QCOMPARE(prog[2], (unsigned char)0xCC);
        // .text has three bytes, and the byte after them must stay blank.
        QCOMPARE(prog[3], (unsigned char)0xFF);
        // The reset vector at 0xFFFE is index 0xFFFE - 0xF000 = 0xFFE of the program pane.
        QCOMPARE(prog[0xFFE], (unsigned char)0x00);
        QCOMPARE(prog[0xFFF], (unsigned char)0xF0);
        QCOMPARE(dlg.windowTitle(), SimTitle("Tarvon - " + f.Path(name)));

        // Reload reads it again.
        dlg.m_progEdit.m_pData[0] = 0x00;
        dlg.m_progEdit.DisplayData(dlg.m_progEdit.m_pData);
        dlg.MenuAction(32774)->trigger();
        QCOMPARE(DialogFixture::Bytes(dlg.m_progEdit)[0], (unsigned char)0xAA);
    }

    // An ELF file with another machine number is refused with a single box that names the file,
    // and the program pane stays blank.
    void elfForAnotherProcessorIsRefusedByName()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        ElfLayout layout = {{}, {{".text", 0xF000, 0x34, {0x11}}}, EM_386};
        QCOMPARE(MakeElf(f.Path("x86.elf").toStdString(), layout), std::string());
        f.services.openNames = {f.Path("x86.elf")};
        dlg.OnFileOpen();
        QCOMPARE(f.services.boxes.shown.size(), size_t(1));
        QCOMPARE(f.services.boxes.shown[0].caption, std::string("Error in file"));
        QVERIFY(f.services.boxes.shown[0].text.starts_with("\"" + f.Path("x86.elf").toStdString() +
                                                           "\" is an ELF file for another processor"));
        QVERIFY(DialogFixture::Bytes(dlg.m_progEdit) == DialogFixture::Filled(4096, 0xFF));
    }

    // The name ends in elf, which Save As has no writer for: it must report the error and leave no
    // file behind.
    void saveAsOffersAndWritesNoElf()
    {
        DialogFixture f;
        f.services.saveNames = {f.Path("image.elf")};
        f.dlg->OnFileSaveAs();
        QVERIFY(!f.services.filters.at(0).contains("elf"));
        QCOMPARE(f.services.texts(), std::vector<std::string>{"Cannot save file!"});
        QVERIFY(!QFile::exists(f.Path("image.elf")));
    }

    // Both files must exist before the dialog is built, since it loads its file while starting;
    // the fixture therefore takes a function that writes them first. The record in last.hex lies
    // at 0xC000, below this chip's program memory at 0xF000, so loading it would bring up a
    // question. The single message expected below shows that it was not loaded.
    void fileOfTheCommandLineWinsOverTheLastFile()
    {
        // The settings name a last file that would ask about bytes outside the chip.
        DialogFixture f(
            kTestDatabase,
            [](DialogFixture& fixture) {
                fixture.WriteFile("last.hex", ":04C000001122334492\r\n:00000001FF\r\n");
                fixture.WriteFile("settings.ini",
                                  (":MSP MSP430F1211\r\n:HEX " + fixture.Path("last.hex") + "\r\n").toUtf8());
                WriteElf(fixture, "app.elf");
            },
            "app.elf");
        CTarvonDlg& dlg = *f.dlg;
        QCOMPARE(f.services.texts(), std::vector<std::string>{"No data loaded in data section!"});
        QCOMPARE(dlg.m_strFileName, f.Path("app.elf"));
        QCOMPARE(dlg.windowTitle(), SimTitle("Tarvon - " + f.Path("app.elf")));
        QCOMPARE(DialogFixture::Bytes(dlg.m_progEdit)[0], (unsigned char)0xAA);
    }

    // Nothing to reload: the status line says so, and nothing changes.
    void reloadBeforeAnyFile()
    {
        DialogFixture f;
        f.dlg->MenuAction(32774)->trigger();
        QCOMPARE(f.dlg->windowTitle(), SimTitle(QString("Tarvon MSP430 Programmer")));
        QVERIFY(f.services.texts().empty());
        QCOMPARE(f.dlg->m_strStatus, QString("Nothing reloaded: no file was opened yet."));
    }

    // With no names set, both file dialogs return as cancelled. The title is still the one from
    // the start, because assigning m_strFileName directly does not change it.
    void cancelledDialogsChangeNothing()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        dlg.m_strFileName = f.Path("old.hex");
        dlg.OnFileOpen();
        dlg.OnFileSaveAs();
        QCOMPARE(dlg.m_strFileName, f.Path("old.hex"));
        QCOMPARE(dlg.windowTitle(), SimTitle(QString("Tarvon MSP430 Programmer")));
        QVERIFY(f.services.boxes.shown.empty());
    }

    void saveRefusesOtherExtensionsExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("capitals") << "IMAGE.HEX";
        QTest::newRow("other") << "image.s19";
    }

    // Saving compares the extension with regard to case, so IMAGE.HEX is refused here although it
    // can be loaded.
    void saveRefusesOtherExtensionsExactly()
    {
        QFETCH(QString, name);
        DialogFixture f;
        f.services.saveNames = {f.Path(name)};
        f.dlg->OnFileSaveAs();
        QCOMPARE(f.services.boxes.shown.size(), size_t(1));
        QCOMPARE(f.services.boxes.shown[0].text, std::string("Cannot save file!"));
        QCOMPARE(f.services.boxes.shown[0].caption, std::string("Error"));
        QVERIFY(f.services.boxes.shown[0].icon == msgbox::Icon::Error);
        QVERIFY(!QFile::exists(f.Path(name)));
        // The name is taken before the save fails, so Reload uses it.
        QCOMPARE(f.dlg->m_strFileName, f.Path(name));
    }

    void saveAsWritesTheFormatOfTheChosenEntry_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("text entry, bare name") << "Text Files (*.txt)"
                                               << "image"
                                               << "image.txt" << QByteArray("@1000");
        // Address 0 belongs to neither pane, so a binary image starts with the filler 0xFF.
        QTest::newRow("binary entry, bare name") << "Binary Files (*.bin)"
                                                 << "image"
                                                 << "image.bin" << QByteArray("\xFF");
        QTest::newRow("hex entry, bare name") << "Hex Files (*.hex *.a43)"
                                              << "image"
                                              << "image.hex" << QByteArray(":");
        QTest::newRow("all files, bare name") << "All files (*)"
                                              << "image"
                                              << "image.hex" << QByteArray(":");
        // A typed extension names the format, as it does when the file is loaded again.
        QTest::newRow("text entry, name.hex") << "Text Files (*.txt)"
                                              << "image.hex"
                                              << "image.hex" << QByteArray(":");
    }

    // A bare name gets the extension of the chosen filter entry: image with the text entry becomes
    // image.txt, and with the entry for all files it becomes image.hex. A name that already has an
    // extension keeps it, whatever the entry says. m_strFileName must hold the completed name,
    // because Reload opens that path.
    void saveAsWritesTheFormatOfTheChosenEntry()
    {
        QFETCH(QString, filter);
        QFETCH(QString, name);
        QFETCH(QString, saved);
        QFETCH(QByteArray, start);
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // The data pane starts at 0x1000, so this byte must appear at offset 0x1000 of the binary
        // image. It also makes the data memory the first block of the TI-TXT file, which therefore
        // starts with @1000.
        dlg.m_dataEdit.m_pData[0] = 0x05;
        dlg.m_dataEdit.DisplayData(dlg.m_dataEdit.m_pData);
        f.services.saveNames = {f.Path(name)};
        f.services.saveFilters = {filter};
        dlg.OnFileSaveAs();
        QVERIFY(f.services.boxes.shown.empty());
        QCOMPARE(dlg.m_strFileName, f.Path(saved));
        QFile file(f.Path(saved));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(content.startsWith(start), qPrintable(saved));
        // A binary image is the address space from 0 on.
        if (saved.endsWith(".bin"))
            QCOMPARE(content.at(0x1000), '\x05');
        // For the bare names, this shows that the extension was added before the file was created.
        QVERIFY(!QFile::exists(f.Path("image")));
    }

    void everyWayOfReplacingEditsAsksFirst_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Open") << "Open";
        QTest::newRow("Reload") << "Reload";
        QTest::newRow("New") << "New";
        QTest::newRow("close") << "close";
        QTest::newRow("Exit") << "Exit";
    }

    // Runs each way twice on an edited pane, first refusing and then agreeing. After the refusal
    // the edit, its mark in the title and the window must all still be there.
    void everyWayOfReplacingEditsAsksFirst()
    {
        QFETCH(QString, way);
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        f.WriteFile("other.hex", ":02F000001111EC\r\n:00000001FF\r\n");
        // Gives Reload a path without opening the file, so the pane still holds 0xFF when the
        // digit is typed.
        dlg.m_strFileName = f.Path("other.hex");
        dlg.show();
        // The click below is aimed by the position of the text on screen, so the window has to be
        // laid out and shown first.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QString strTitle = dlg.windowTitle();
        // An edit made as the user makes it: a click on a byte, a digit typed.
        QTextCursor cursor(dlg.m_progEdit.document());
        cursor.setPosition(0);
        QTest::mouseClick(dlg.m_progEdit.viewport(), Qt::LeftButton, {},
                          dlg.m_progEdit.cursorRect(cursor).center() + QPoint(1, 0));
        // The digit replaces the high half of the first byte, turning 0xFF into 0xAF.
        QTest::keyClicks(&dlg.m_progEdit, "A");
        QCOMPARE(dlg.windowTitle(), strTitle + " *");

        // Called twice, so it sets the file name again each time for the Open dialog.
        const auto act = [&] {
            f.services.openNames = {f.Path("other.hex")};
            if (way == "Open")
                QTest::mouseClick(dlg.findChild<QWidget*>("201"), Qt::LeftButton);
            else if (way == "Reload")
                QTest::mouseClick(dlg.findChild<QWidget*>("203"), Qt::LeftButton);
            else if (way == "New")
                QTest::mouseClick(dlg.findChild<QWidget*>("200"), Qt::LeftButton);
            else if (way == "close")
                dlg.close();
            else
                dlg.MenuAction(32773)->trigger();
        };
        // The keeping answer is the default one; answered No, nothing changes.
        const QString strQuestion = way == "close" || way == "Exit"
                                        ? "The memory panes hold unsaved edits.\nClose and discard them?"
                                        : "The memory panes hold unsaved edits.\nReplace them?";
        // New asks two questions when there are unsaved edits, the other ways only one. With a
        // single Yes before the No, New gets past one question and is stopped by the other.
        f.services.boxes.answers = {msgbox::Answer::Yes, msgbox::Answer::No};
        if (way != "New")
            f.services.boxes.answers = {msgbox::Answer::No};
        act();
        // Only questions whose default answer is No are recorded here, so the other question of
        // New does not appear in the list.
        QCOMPARE(f.services.defaultNoQuestions, QStringList{strQuestion});
        QCOMPARE(DialogFixture::Bytes(dlg.m_progEdit)[0], (unsigned char)0xAF);
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.windowTitle().endsWith(" *"));

        // Yes replaces them (or closes), and the mark goes with them.
        f.services.boxes.answers = {msgbox::Answer::Yes, msgbox::Answer::Yes};
        act();
        // A closed dialog has no new contents to compare, so these two ways end here.
        if (way == "close" || way == "Exit")
        {
            QVERIFY(!dlg.isVisible());
            return;
        }
        // New leaves the blank value 0xFF, while Open and Reload bring 0x11 from other.hex.
        QCOMPARE(DialogFixture::Bytes(dlg.m_progEdit)[0], (unsigned char)(way == "New" ? 0xFF : 0x11));
        QVERIFY(!dlg.windowTitle().endsWith(" *"));
    }

    // Save As names the saved file in the title; Open and Save As start in
    // the folder of the last file; Ctrl+O and Ctrl+S reach them from a pane.
    void fileDialogsStartAtTheLastFileAndSaveAsRetitles()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Save As is given a path inside this folder, so the folder has to exist beforehand.
        QDir(f.Path("")).mkdir("images");
        const QString strSaved = f.Path("images/out.hex");
        f.services.saveNames = {strSaved};
        // The keys are sent to the pane itself, so the shortcuts must work while the editor has
        // the focus.
        dlg.m_progEdit.setFocus();
        QTest::keyClick(&dlg.m_progEdit, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f.services.folders, QStringList{QString()});
        QVERIFY(QFileInfo(strSaved).isFile());
        QCOMPARE(dlg.windowTitle(), SimTitle("Tarvon - " + strSaved));

        f.services.openNames = {};  // cancelled
        QTest::keyClick(&dlg.m_progEdit, Qt::Key_O, Qt::ControlModifier);
        f.services.saveNames = {};
        dlg.OnFileSaveAs();
        // One entry for each file dialog, cancelled ones included. The first has no last file to
        // start from; the other two start in the folder of images/out.hex.
        QCOMPARE(f.services.folders, (QStringList{QString(), f.Path("images"), f.Path("images")}));
        QCOMPARE(dlg.windowTitle(), SimTitle("Tarvon - " + strSaved));
        QVERIFY(f.services.texts().empty());
    }

    // first.hex holds 0x11 at the first byte and second.txt holds 0x22, so the value after Reload
    // tells which of the two was read. The pane is cleared in between, so 0x22 can only come from
    // the file.
    void reloadAfterSaveAsLoadsTheNewFile()
    {
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        f.WriteFile("first.hex", ":02F000001111EC\r\n:00000001FF\r\n");
        f.services.openNames = {f.Path("first.hex")};
        dlg.OnFileOpen();

        dlg.m_progEdit.m_pData[0] = 0x22;
        dlg.m_progEdit.DisplayData(dlg.m_progEdit.m_pData);
        f.services.saveNames = {f.Path("second.txt")};
        dlg.OnFileSaveAs();
        QCOMPARE(dlg.windowTitle(), SimTitle("Tarvon - " + f.Path("second.txt")));

        dlg.OnClearProg();
        f.services.boxes.answers = {msgbox::Answer::Yes};
        dlg.OnFileReload();
        QCOMPARE(dlg.windowTitle(), SimTitle("Tarvon - " + f.Path("second.txt")));
        QCOMPARE(DialogFixture::Bytes(dlg.m_progEdit)[0], (unsigned char)0x22);
    }

    void fileForAnotherChipSaysWhatWasLeftOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("asked");
        // G2553 code from 0xC000 on: the F1211 chosen here starts at 0xF000.
        QTest::newRow("Intel HEX") << "g2553.hex"
                                   << QByteArray(":04C000001122334492\r\n:02F00000AABBA9\r\n:00000001FF\r\n")
                                   << true;
        // The image covers all 64 KB, and its filler 0xFF outside the chip must not count as left
        // out; otherwise the note would name far more than the 4 bytes set at 0xC000.
        QByteArray binary(0x10000, '\xFF');
        binary[0xC000] = 0x11;
        binary[0xC001] = 0x22;
        binary[0xC002] = 0x33;
        binary[0xC003] = 0x44;
        binary[0xF000] = static_cast<char>(0xAA);
        binary[0xF001] = static_cast<char>(0xBB);
        QTest::newRow("binary") << "g2553.bin" << binary << false;
    }

    // Bytes outside the chip are left out and counted, while those that fit, here AA BB at 0xF000,
    // are still loaded. Intel HEX asks first whether to go on; a binary file only gets the note
    // afterwards.
    void fileForAnotherChipSaysWhatWasLeftOut()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, asked);
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        // The expected count and addresses hold for this chip only, so the default choice is
        // checked before anything else.
        QCOMPARE(dlg.m_deviceCombo->currentText(), QString("MSP430F1211"));
        f.WriteFile(name, content);
        f.services.boxes.answers = {msgbox::Answer::Yes};
        f.services.openNames = {f.Path(name)};
        dlg.OnFileOpen();

        const std::string left =
            "4 bytes of the file lie outside the device's memory (the first at 0xC000) and "
            "were NOT loaded!";
        std::vector<std::string> expected;
        if (asked)
            expected.push_back("Found data at address unavailable in the device!\nContinue processing file?");
        expected.push_back(left);
        if (asked)
            expected.push_back("No data loaded in data section!");
        QCOMPARE(f.services.boxes.texts(), expected);
        // The note is the second box when the question came before it, and the first box
        // otherwise.
        const ShownMessage& box = f.services.boxes.shown[asked ? 1 : 0];
        QCOMPARE(box.caption, std::string("Problem processing file"));
        QVERIFY(box.icon == msgbox::Icon::Warning);
        const auto prog = DialogFixture::Bytes(dlg.m_progEdit);
        QCOMPARE(prog[0], (unsigned char)0xAA);
        QCOMPARE(prog[1], (unsigned char)0xBB);
    }

    // QFAIL and QSKIP both return from the test, so nothing below runs without the image. A
    // missing image is skipped unless SharedImagesRequired() says it has to be there.
    void realImageLoadsIntoTheChosenDevice()
    {
        const QString images = ZELKON_SHARED_IMAGES;
        const QString path = images + "/ihex_g2553_infomem_dump.hex";
        if (!QFile::exists(path))
        {
            if (SharedImagesRequired())
                QFAIL(qPrintable("CI=true, but the shared image is missing: " + path));
            QSKIP(qPrintable("SKIPPED: the shared images are not present: " + path));
        }
        DialogFixture f;
        CTarvonDlg& dlg = *f.dlg;
        dlg.m_deviceCombo->setCurrentIndex(dlg.m_deviceCombo->findText("MSP430G2553"));
        // The handler is called directly after the choice in the list, so that the panes belong to
        // the new device before the file is loaded.
        dlg.OnSelchangeDevice();
        f.services.openNames = {path};
        dlg.OnFileOpen();
        // A dump of the information memory: the data pane holds it.
        const auto data = DialogFixture::Bytes(dlg.m_dataEdit);
        QVERIFY(data != DialogFixture::Filled(256, 0xFF));
        QCOMPARE(dlg.windowTitle(), SimTitle("Tarvon - " + path));
    }
};

// The class is declared in a source file and not in a header, so the moc output has to be included
// after it for Q_OBJECT to link.
QTEST_MAIN(TestDialogFiles)
#include "tst_dialog_files.moc"
