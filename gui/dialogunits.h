#pragma once
// The dialogs are laid out in dialog units of an 8-point sans-serif font:
// a horizontal unit is 6/4 pixel and a vertical unit 13/8 pixel.

#include <QFont>
#include <QRect>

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
