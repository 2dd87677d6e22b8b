// A user's slips in Tarvon: an image that sets the FRAM chip's JTAG password
// is written only after a question whose default is No, a chip locked by one
// is opened with the password typed into a field that does not show it, and
// the title never names a simulator the station refuses.

#include <QTemporaryDir>
#include <QTest>

#include "target_fixture.h"

namespace {

// Drives the dialog through a scripted fixture and compares the boxes, library calls and chip
// state it leaves behind. The two password tests add an FR2433 line to the fixture's device
// database, put such a chip on the simulated probe and select it before any image or lock is set
// up. Answers and passwords are queued before the handler runs, because the dialog asks for them
// in the middle of the command. The records are cleared after the setup, so the comparisons see
// just what the handler did. The title test needs no command: it writes a configuration file and
// builds a dialog that reads it.
const QByteArray kFramDatabase =
    QByteArray(kTargetDatabase) + ":MSP430FR2433 0000C400 0000FFFF 00001800 000019FF\r\n";
constexpr int kFramStart = 0xC400;
constexpr int kSignature = 0xFF80;

const QString kQuestion =
    "The image would lock JTAG with a password: it holds 0xAAAA at the JTAG signature 0xFF80 "
    "(a password of 2 words). From then on the chip opens only to that password.\n\nWrite it?";
const QString kAsk =
    "The chip's JTAG is locked by a password.\n\nJTAG password (hexadecimal words of four digits, "
    "e.g. 1234ABCD):";

// A real FR2433 on the probe, its trace on.
void UseFramChip(TargetFixture& f)
{
    // new_chip replaces the whole state, so the trace is switched on after it; a flag set earlier
    // would be lost with the old chip.
    f.ChangeChip([](msp430sim::chip_state& chip) {
        msp430sim::chip_layout layout;
        QVERIFY(msp430sim::catalog_layout("MSP430FR2433", layout));
        chip = msp430sim::new_chip(layout);
        chip.trace = true;
    });
    f.SelectDevice("MSP430FR2433");
}

}  // namespace

class TestTargetSlips : public QObject
{
    Q_OBJECT

private slots:
    void imageThatSetsThePasswordIsWrittenOnlyAfterYes_data()
    {
        QTest::addColumn<bool>("bYes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }

    void imageThatSetsThePasswordIsWrittenOnlyAfterYes()
    {
        QFETCH(bool, bYes);
        TargetFixture f(std::nullopt, true, false, kFramDatabase.constData());
        UseFramChip(f);
        Bytes image(f.dlg->m_progEdit.GetSize(), 0xFF);
        // Words lie low byte first: 0xAAAA, the length 0x0002, two filler words, then 0x1234 and
        // 0xABCD. They start at pane offset 0xFF80 - 0xC400 = 0x3B80.
        const unsigned char head[] = {0xAA, 0xAA, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xCD, 0xAB};
        std::copy(std::begin(head), std::end(head), image.begin() + (kSignature - kFramStart));
        image[0] = 0x42;
        TargetFixture::SetPane(f.dlg->m_progEdit, image);
        f.Check("1024", true);
        f.Check("1027", false);
        f.Forget();
        f.services.boxes.answers = {bYes ? msgbox::Answer::Yes : msgbox::Answer::No};

        f.dlg->OnWrite();

        // Checked for both rows: the question must come through the kind of box whose default is
        // No, whatever is answered.
        QCOMPARE(f.services.defaultNoQuestions, QStringList{kQuestion});
        if (!bYes)
        {
            QCOMPARE(f.Boxes(), (QStringList{kQuestion, "Operation aborted by user!"}));
            // The empty trace shows that the question comes before the probe is even opened, so a
            // No leaves the chip untouched.
            QCOMPARE(f.Trace(), QStringList());
            QCOMPARE(f.Chip().password_lock(), std::string());
            return;
        }
        QCOMPARE(f.Chip().password_lock(), std::string("1234ABCD"));
    }

    void chipLockedByAPasswordOpensWithTheOneTypedIntoTheField_data()
    {
        QTest::addColumn<QList<QString>>("typed");  // "" = Cancel
        QTest::addColumn<bool>("bOpened");
        QTest::newRow("right") << QList<QString>{"1234ABCD"} << true;
        // The first entry differs from the password in its last digit alone. The second has a
        // prefix, a space and small letters, and must still count as 1234ABCD.
        QTest::newRow("wrong, then right") << QList<QString>{"1234ABCE", "0x1234 abcd"} << true;
        QTest::newRow("cancelled") << QList<QString>{""} << false;
    }

    void chipLockedByAPasswordOpensWithTheOneTypedIntoTheField()
    {
        QFETCH(QList<QString>, typed);
        QFETCH(bool, bOpened);
        TargetFixture f(std::nullopt, true, false, kFramDatabase.constData());
        UseFramChip(f);
        // This has to follow UseFramChip, which would replace the chip and drop the lock.
        f.ChangeChip([](msp430sim::chip_state& chip) {
            chip.code[0] = 0x42;
            QVERIFY(chip.write_password_lock("1234ABCD"));
        });
        f.Check("1040", true);
        f.Check("1041", false);
        f.Forget();
        for (const QString& text : typed)
            f.services.passwords.push_back(text.isEmpty() ? std::nullopt
                                                          : std::optional<std::string>(text.toStdString()));

        f.dlg->OnRead();

        QStringList asked = {kAsk};
        // Each wrong password brings one more question, which begins by saying so: two typed
        // entries give the plain question and then one with the prefix.
        for (qsizetype i = 1; i < typed.size(); ++i)
            asked << "That password was not the chip's. " + kAsk;
        QCOMPARE(f.services.passwordQuestions, asked);
        // The chip's first byte was set to 0x42, so finding it in the pane shows that the read got
        // through the lock.
        QCOMPARE(f.dlg->m_progEdit.m_pData[0] == 0x42, bOpened);
        if (!bOpened)
            QVERIFY(f.Boxes().contains("Cannot identify target device!"));
        // The password is in no trace line and no box.
        const QString all = f.Trace().join('\n') + f.Boxes().join('\n');
        // The two halves are searched separately and in either case, so a password printed with a
        // space between its words is caught too. The question itself contains 1234ABCD as its
        // example, so it must not be among the recorded boxes either.
        QVERIFY(!all.contains("1234", Qt::CaseInsensitive));
        QVERIFY(!all.contains("ABCD", Qt::CaseInsensitive));
    }

    void titleNeverNamesARefusedSimulator_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<bool>("bNamed");
        QTest::newRow("allowed") << QByteArray("") << true;
        // The remark after the value belongs to the test: it must not keep Refuse from being
        // recognised.
        QTest::newRow("refused") << QByteArray("Simulator=Refuse # station 3\n") << false;
    }

    void titleNeverNamesARefusedSimulator()
    {
        QFETCH(QByteArray, setting);
        QFETCH(bool, bNamed);
        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkpath("zelkon"));
        QFile file(config.filePath("zelkon/target.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(setting);
        file.close();
        // The variable must be set before the fixture is built, because the dialog picks up its
        // configuration while it is constructed. It is removed before the comparison, since a
        // failing check returns at once and would leave later tests with this directory.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        TargetFixture f;
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(f.dlg->windowTitle().contains("(simulated probe)"), bNamed);
    }
};

QTEST_MAIN(TestTargetSlips)
#include "tst_target_slips.moc"
