/*
 * Asks for a byte value and keeps the accepted text in m_strValue between runs. Each showing
 * copies that member into the field, and OK copies the field back only after ParseValue has found
 * a number in it. A refused text leaves the dialog open with the field marked, until the user
 * edits it or the dialog is shown again.
 */
#include "filldialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <sstream>

#include "dialogunits.h"
#include "messagebox.h"

CFillDialog::CFillDialog(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle("Fill with...");
    setObjectName("141");
    setFont(DialogFont());
    setFixedSize(DialogWidthForTitle(DialogUnitsToPixelsX(87), windowTitle()), DialogUnitsToPixelsY(49));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* pLabel = new QLabel("Fill with:", this);
    pLabel->setGeometry(DialogRect(12, 10, 26, 8));

    m_pValueEdit = new QLineEdit(this);
    m_pValueEdit->setObjectName("1018");
    m_pValueEdit->setGeometry(DialogRect(48, 8, 30, 14));
    m_pValueEdit->setMaxLength(2);
    // textEdited fires for the user's edits but not for setText, so typing clears the mark.
    connect(m_pValueEdit, &QLineEdit::textEdited, this, [this] { MarkValue(false); });

    auto* pOk = new QPushButton("OK", this);
    pOk->setObjectName("1");
    pOk->setGeometry(DialogRect(7, 28, 34, 14));
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &CFillDialog::accept);

    auto* pCancel = new QPushButton("Cancel", this);
    pCancel->setObjectName("2");
    pCancel->setGeometry(DialogRect(47, 28, 33, 14));
    // Without this, Cancel would become the default button on getting the focus, and Enter would
    // then press it instead of OK.
    pCancel->setAutoDefault(false);
    connect(pCancel, &QPushButton::clicked, this, &CFillDialog::reject);
    CenterControls(this, DialogUnitsToPixelsX(87));
}

CFillDialog::~CFillDialog() = default;

void CFillDialog::UpdateData(bool bSaveAndValidate)
{
    if (bSaveAndValidate)
        m_strValue = m_pValueEdit->text();
    else
        m_pValueEdit->setText(m_strValue);
}

int CFillDialog::ParseValue(const QString& strText)
{
    int val = -1;
    std::istringstream convert(strText.toStdString());
    // A failed extraction can store 0, which would pass for a real byte, hence the reset to -1.
    // "1G" reads as 1 because parsing stops at the G, while "G" fails.
    if (!(convert >> std::hex >> val))
        val = -1;
    return val;
}

void CFillDialog::accept()
{
    // A text that is no value keeps the dialog open with the field marked,
    // and the value of the last OK stays.
    if (ParseValue(m_pValueEdit->text()) == -1)
    {
        MarkValue(true);
        // The message box is optional; without one, the mark on the field is the only sign of the
        // refusal.
        if (m_pMessageBox)
            m_pMessageBox->Show("Incorrect HEX value!\nFill with: type one byte in hexadecimal, 0 to FF.", "",
                                msgbox::Buttons::Ok, msgbox::Icon::None);
        m_pValueEdit->selectAll();
        m_pValueEdit->setFocus();
        return;
    }
    MarkValue(false);
    // The member is updated before the dialog closes, so a caller finds the new text there as soon
    // as the modal run returns.
    UpdateData(true);
    QDialog::accept();
}

void CFillDialog::MarkValue(bool bInvalid)
{
    // The property holds the state that IsValueMarked reads back; the style sheet only makes it
    // visible.
    m_pValueEdit->setProperty("invalid", bInvalid);
    m_pValueEdit->setStyleSheet(bInvalid ? "QLineEdit { border: 2px solid #d00000; }" : QString());
}

bool CFillDialog::IsValueMarked() const
{
    return m_pValueEdit->property("invalid").toBool();
}

void CFillDialog::showEvent(QShowEvent* pEvent)
{
    // A cancelled run leaves the field as typed; the next run shows the
    // value last accepted.
    UpdateData(false);
    MarkValue(false);
    m_pValueEdit->selectAll();
    m_pValueEdit->setFocus();
    QDialog::showEvent(pEvent);
}
