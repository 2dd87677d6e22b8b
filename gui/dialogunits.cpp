/*
 * Supplies the shared dialog font and the two steps that adapt a fixed layout to a long title:
 * DialogWidthForTitle picks the width, then CenterControls moves the finished controls to the
 * middle.
 */
#include "dialogunits.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include <algorithm>

QFont DialogFont()
{
    QFont font;
    const QStringList families = QFontDatabase::families();
    // The first installed family wins; with none of them, the style hint guides Qt's choice.
    for (const char* pszFamily : {"MS Sans Serif", "Liberation Sans", "DejaVu Sans"})
    {
        if (families.contains(pszFamily))
        {
            font.setFamily(pszFamily);
            break;
        }
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

int DialogWidthForTitle(int nPixels, const QString& strTitle)
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    // Icon, minimise, maximise and close buttons and the margins between them.
    const int nDecoration = 140;
    return std::max(nPixels, QFontMetrics(font).horizontalAdvance(strTitle) + nDecoration);
}

void CenterControls(QWidget* pDialog, int nDesignPixels)
{
    const int nShift = (pDialog->width() - nDesignPixels) / 2;
    if (nShift <= 0)
        return;
    // Only direct children are moved, since nested widgets travel with their parent. A 299-pixel
    // layout in a 339-pixel dialog shifts by 20.
    for (QWidget* pChild : pDialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        pChild->move(pChild->pos() + QPoint(nShift, 0));
}
