#include "dialogunits.h"

#include <QFontDatabase>
#include <QStringList>

QFont DialogFont()
{
    QFont font;
    const QStringList families = QFontDatabase::families();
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
