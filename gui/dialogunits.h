#pragma once
// The dialogs are laid out in dialog units of an 8-point sans-serif font:
// a horizontal unit is 6/4 pixel and a vertical unit 13/8 pixel.

#include <QFont>
#include <QRect>
#include <QWidget>

inline int DialogUnitsToPixelsX(int nUnits)
{
    return (nUnits * 6 + 2) / 4;
}

inline int DialogUnitsToPixelsY(int nUnits)
{
    return (nUnits * 13 + 4) / 8;
}

inline QRect DialogRect(int x, int y, int cx, int cy)
{
    return QRect(DialogUnitsToPixelsX(x), DialogUnitsToPixelsY(y), DialogUnitsToPixelsX(cx),
                 DialogUnitsToPixelsY(cy));
}

// The font the dialog units are based on: a plain sans serif of 11 pixels.
QFont DialogFont();

// A fixed dialog's width that leaves its whole title readable in a window
// manager's title bar (the title in a bold system font beside the window
// icon and three buttons): nPixels, or more for a long title.
int DialogWidthForTitle(int nPixels, const QString& strTitle);

// Moves the dialog's controls, laid out for nDesignPixels, to the middle of
// a dialog made wider for its title.
void CenterControls(QWidget* pDialog, int nDesignPixels);
