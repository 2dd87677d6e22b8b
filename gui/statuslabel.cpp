#include "statuslabel.h"

#include <QPainter>
#include <QStyle>

QString CStatusLabel::ShownText() const
{
    const QString strLine = text().section('\n', 0, 0);
    const QFontMetrics metrics(font());
    const int nWidth = contentsRect().width();
    if (metrics.horizontalAdvance(strLine) <= nWidth)
        return strLine;
    // Cut after the last whole word that fits with the dots; a first word
    // longer than the line is cut where it must be.
    const QString strDots = "...";
    const int nRoom = nWidth - metrics.horizontalAdvance(strDots);
    int nFit = 0;
    while (nFit < strLine.size() && metrics.horizontalAdvance(strLine.left(nFit + 1)) <= nRoom)
        ++nFit;
    const int nWordEnd = strLine.left(nFit + 1).lastIndexOf(' ');
    const QString strKept = (nWordEnd > 0 ? strLine.left(nWordEnd) : strLine.left(nFit)).trimmed();
    return strKept + strDots;
}

void CStatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          ShownText(), foregroundRole());
}
