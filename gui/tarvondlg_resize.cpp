// The main dialog's size: the layout in dialog units is its smallest and
// default size; a larger window gives its extra height to the two panes
// (more rows) and its extra width to the panes and the status line, while
// the controls on the right and below move with the window's edges.

#include <QMenuBar>
#include <QToolBar>
#include <QResizeEvent>

#include "dialogunits.h"
#include "tarvondlg.h"

namespace {

// Where the layout's regions part, in dialog units.
constexpr int kProgramRowTop = 64;     // below: the program memory row
constexpr int kDataRowTop = 214;       // below: the data memory row
constexpr int kTopRightLeft = 236;     // the Device and Port groups
constexpr int kMiddleRightLeft = 376;  // serialization and calibration
constexpr int kBottomRightLeft = 226;  // operations, post-session actions, Quick & Easy

}  // namespace

QSize CTarvonDlg::DefaultSize() const
{
    return QSize(kClientWidth, kClientHeight + m_nMenuHeight);
}

void CTarvonDlg::RememberLayout()
{
    m_defaultGeometry.clear();
    for (QWidget* pChild : m_pClient->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        m_defaultGeometry.insert(pChild, pChild->geometry());
    LayoutClient();
}

void CTarvonDlg::LayoutClient()
{
    m_pMenuBar->setGeometry(0, 0, width(), m_nMenuHeight);
    m_pClient->setGeometry(0, m_nMenuHeight, width(), height() - m_nMenuHeight);
    const int dx = std::max(0, width() - kClientWidth);
    const int dy = std::max(0, height() - m_nMenuHeight - kClientHeight);
    // The program memory holds far more rows than the data memory.
    const int dyProg = dy * 2 / 3;
    const int dyData = dy - dyProg;
    const auto x = [](int nUnits) { return DialogUnitsToPixelsX(nUnits); };
    const auto y = [](int nUnits) { return DialogUnitsToPixelsY(nUnits); };
    for (auto it = m_defaultGeometry.cbegin(); it != m_defaultGeometry.cend(); ++it)
    {
        QRect rect = it.value();
        if (it.key() == static_cast<QWidget*>(m_toolbar))
            rect.setWidth(rect.width() + dx);
        else if (rect.top() < y(kProgramRowTop))
        {
            if (rect.left() < x(kTopRightLeft))
                rect.setWidth(rect.width() + dx);
            else
                rect.translate(dx, 0);
        }
        else if (rect.top() < y(kDataRowTop))
        {
            if (rect.left() < x(kMiddleRightLeft))
                rect.setSize(rect.size() + QSize(dx, dyProg));
            else
                rect.translate(dx, 0);
        }
        else if (rect.left() < x(kBottomRightLeft))
        {
            rect.translate(0, dyProg);
            rect.setSize(rect.size() + QSize(dx, dyData));
        }
        else
            rect.translate(dx, dyProg);
        it.key()->setGeometry(rect);
    }
}

void CTarvonDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    if (!m_defaultGeometry.isEmpty())
        LayoutClient();
}

QSize CTarvonDlg::SizeToSave() const
{
    return isMaximized() || isFullScreen() ? normalGeometry().size() : size();
}
