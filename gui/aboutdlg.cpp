/*
 * Builds the About box as a fixed-size dialog, placing the icon, three text lines and an OK button
 * at hand-set dialog-unit positions and connecting OK to close it.
 */
#include "aboutdlg.h"

#include <QLabel>
#include <QPushButton>

#include "dialogunits.h"
#include "version.h"

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    setObjectName("100");
    setWindowTitle("About Tarvon MSP430 Programmer");
    setFont(DialogFont());
    // The design width of 199 units is (199 * 6 + 2) / 4 = 299 pixels; the dialog gets wider only
    // if its title needs more room.
    setFixedSize(DialogWidthForTitle(DialogUnitsToPixelsX(199), windowTitle()), DialogUnitsToPixelsY(54));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* pIcon = new QLabel(this);
    pIcon->setPixmap(QPixmap(":/tarvon/app32.png"));
    pIcon->move(DialogUnitsToPixelsX(15), DialogUnitsToPixelsY(17));
    pIcon->resize(32, 32);

    struct Line
    {
        const char* pszText;
        int x, y;
    };
    const Line lines[] = {
        {"Tarvon MSP430 Programmer", 46, 8},
        {"Version " ZELKON_VERSION, 70, 18},
        {ZELKON_COPYRIGHT, 61, 28},
    };
    for (const Line& line : lines)
    {
        auto* pLabel = new QLabel(line.pszText, this);
        pLabel->move(DialogUnitsToPixelsX(line.x), DialogUnitsToPixelsY(line.y));
        pLabel->adjustSize();
    }

    auto* pOk = new QPushButton("OK", this);
    pOk->setObjectName("1");
    pOk->setGeometry(DialogRect(142, 7, 50, 14));
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    // Has to come last, because it shifts just the controls that already exist.
    CenterControls(this, DialogUnitsToPixelsX(199));
}
