// The toolbar and the two view commands: group size and byte order of both panes.

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "tarvondlg.h"

namespace {

// A name with no picture in the resources gives a null pixmap and no error, so a misspelled name
// shows up only as a blank button.
QPixmap Image(const char* pszName)
{
    return QPixmap(QString(":/tarvon/%1.png").arg(pszName));
}

}  // namespace

// One number ties a button to its picture and its tooltip, so the picture list, kToolTips and the
// button calls must keep the same order.
void CTarvonDlg::CreateToolbar()
{
    m_toolbarImages = {Image("new"),      Image("open"),      Image("save"),
                       Image("reload"),   Image("x1_red"),    Image("x2_black"),
                       Image("x4_black"), Image("big_black"), Image("litle_red")};

    m_toolbar = new QToolBar(m_pClient);
    m_toolbar->setObjectName("0");
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(20, 20));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A right click ends here: the toolbar opens no menu and does not pass the event on to its
    // parent.
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    static const char* const kToolTips[] = {
        "New image",
        "Open...",
        "Save As...",
        "Reload",
        "Groups of 1 byte",
        "Groups of 2 bytes",
        "Groups of 4 bytes",
        "Big: bytes in stored order",
        "Litle: bytes swapped within each group",
    };
    // The command number becomes the object name of the action, and AddToolbarToMenu finds the
    // action again by it.
    auto button = [this](int nImage, int nCommand, auto handler) {
        QAction* pAction = m_toolbar->addAction(QIcon(m_toolbarImages[nImage]), QString());
        pAction->setToolTip(kToolTips[nImage]);
        pAction->setObjectName(QString::number(nCommand));
        connect(pAction, &QAction::triggered, this, handler);
        QWidget* pButton = m_toolbar->widgetForAction(pAction);
        pButton->setObjectName(QString::number(nCommand));
    };
    m_toolbar->addSeparator();
    button(0, 200, [this] { OnNewFile(); });
    button(1, 201, [this] { OnFileOpen(); });
    button(2, 202, [this] { OnFileSaveAs(); });
    button(3, 203, [this] { OnFileReload(); });
    m_toolbar->addSeparator();
    button(4, 204, [this] { OnViewGroup(1); });
    button(5, 205, [this] { OnViewGroup(2); });
    button(6, 206, [this] { OnViewGroup(4); });
    m_toolbar->addSeparator();
    button(7, 207, [this] { OnViewByteOrder(1); });
    button(8, 208, [this] { OnViewByteOrder(2); });
    m_toolbar->addSeparator();

    // Needs the buttons above, since it looks their actions up by name.
    AddToolbarToMenu();

    // Along the top edge, above the first group boxes.
    m_toolbar->setGeometry(0, 0, m_pClient->width(), m_toolbar->sizeHint().height());
    m_toolbar->show();
}

// Puts the toolbar's own QActions into the menus instead of making new ones, so a menu entry runs
// the same handler and follows the icon changes of UpdateToolbarImages.
void CTarvonDlg::AddToolbarToMenu()
{
    // The keyboard reaches every toolbar command through the menu: Open,
    // Save As and Reload are File's already; New goes there too and the view
    // buttons into a View menu, each with a shortcut.
    auto tool = [this](int nCommand) { return m_toolbar->findChild<QAction*>(QString::number(nCommand)); };
    const QList<QAction*> menus = m_pMenuBar->actions();
    // The third entry is the insertion point for View. With fewer entries the buttons still work,
    // but get no menu text or shortcut.
    if (menus.size() < 3 || menus[0]->menu() == nullptr)
        return;
    QMenu* pFile = menus[0]->menu();
    QAction* pNew = tool(200);
    pNew->setText("&New");
    pNew->setShortcut(QKeySequence::New);
    // In an empty menu value(0) is null, and insertAction then appends.
    pFile->insertAction(pFile->actions().value(0), pNew);
    auto* pView = new QMenu("&View", m_pMenuBar);
    const struct
    {
        int nCommand;
        const char* pszText;
        QKeySequence key;
    } views[] = {
        {204, "Groups of &1 byte", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {205, "Groups of &2 bytes", QKeySequence(Qt::CTRL | Qt::Key_2)},
        {206, "Groups of &4 bytes", QKeySequence(Qt::CTRL | Qt::Key_4)},
        {207, "&Big: bytes in stored order", QKeySequence(Qt::CTRL | Qt::Key_B)},
        {208, "&Litle: bytes swapped within each group", QKeySequence(Qt::CTRL | Qt::Key_L)},
    };
    for (const auto& view : views)
    {
        if (view.nCommand == 207)
            pView->addSeparator();
        QAction* pAction = tool(view.nCommand);
        pAction->setText(view.pszText);
        pAction->setShortcut(view.key);
        pView->addAction(pAction);
    }
    // Before the Command menu, beside File and Edit.
    m_pMenuBar->insertMenu(menus[2], pView);
}

// Zero leaves that set of buttons alone: (2, 0) turns x2 red, x1 and x4 black, and keeps the byte
// order pictures.
void CTarvonDlg::UpdateToolbarImages(int nGroupSize, int nByteOrder)
{
    // The list holds nine pictures once CreateToolbar has run; before that there is nothing to
    // index.
    if (m_toolbarImages.size() != 9)
        return;
    if (nGroupSize != 0)
    {
        m_toolbarImages[4] = Image(nGroupSize == 1 ? "x1_red" : "x1_black");
        m_toolbarImages[5] = Image(nGroupSize == 2 ? "x2_red" : "x2_black");
        m_toolbarImages[6] = Image(nGroupSize == 4 ? "x4_red" : "x4_black");
    }
    if (nByteOrder != 0)
    {
        m_toolbarImages[7] = Image(nByteOrder == 1 ? "big_red" : "big_black");
        m_toolbarImages[8] = Image(nByteOrder == 2 ? "litle_red" : "litle_black");
    }
    const QList<QAction*> actions = m_toolbar->actions();
    int nImage = 0;
    // Separators are actions too, 4 among the 13 here, so nImage advances on buttons only. A tenth
    // button without a tenth picture would index past the end.
    for (QAction* pAction : actions)
    {
        if (!pAction->isSeparator())
            pAction->setIcon(QIcon(m_toolbarImages[nImage++]));
    }
    m_toolbar->repaint();
}

// The pictures are set before the early return, so they match the choice even when both panes
// already have this group size.
void CTarvonDlg::OnViewGroup(int nGroupSize)
{
    UpdateToolbarImages(nGroupSize, 0);
    if (m_progEdit.m_nGroup == nGroupSize && m_dataEdit.m_nGroup == nGroupSize)
        return;
    m_groupSize = static_cast<uint8_t>(nGroupSize);
    ApplyGroupSize();
}

void CTarvonDlg::ApplyGroupSize()
{
    struct Pane
    {
        CHexEdit& edit;
        int nBytesPerRow;
    };
    // Pane holds references, so the calls reach the dialog's own editors, with 16 bytes a row for
    // one and 8 for the other.
    for (const Pane& pane : {Pane{m_progEdit, 16}, Pane{m_dataEdit, 8}})
    {
        // Comes before SetLayout, while the text still stands in the old grouping.
        pane.edit.SyncFromText();
        pane.edit.SetLayout(pane.nBytesPerRow, m_groupSize);
        pane.edit.DisplayInOrder();
        pane.edit.UpdateAddressColumn();
    }
}

// Has no early return, so choosing the current order again still redraws the panes.
void CTarvonDlg::OnViewByteOrder(int nByteOrder)
{
    UpdateToolbarImages(0, nByteOrder);
    m_byteOrder = static_cast<uint8_t>(nByteOrder);
    ApplyByteOrder();
}

void CTarvonDlg::ApplyByteOrder()
{
    unsigned char* pProg = m_progEdit.GetData();
    unsigned char* pData = m_dataEdit.GetData();
    struct Pane
    {
        CHexEdit& edit;
        unsigned char* pParsed;
    };
    for (const Pane& pane : {Pane{m_progEdit, pProg}, Pane{m_dataEdit, pData}})
    {
        // A pane whose GetData gave null is not redrawn, but still takes on the new order below.
        if (pane.pParsed)
            pane.edit.DisplayData(pane.edit.ConvertOrder(pane.pParsed, m_byteOrder));
        // Set last: until here the pane keeps its old order, also while GetData and ConvertOrder
        // run.
        pane.edit.m_nOrder = m_byteOrder;
    }
}
