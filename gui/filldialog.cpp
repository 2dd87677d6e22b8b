#include "filldialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogunits.h"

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

    auto* pOk = new QPushButton("OK", this);
    pOk->setObjectName("1");
    pOk->setGeometry(DialogRect(7, 28, 34, 14));
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &CFillDialog::accept);

    auto* pCancel = new QPushButton("Cancel", this);
    pCancel->setObjectName("2");
    pCancel->setGeometry(DialogRect(47, 28, 33, 14));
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

void CFillDialog::accept()
{
    UpdateData(true);
    QDialog::accept();
}

void CFillDialog::showEvent(QShowEvent* pEvent)
{
    // A cancelled run leaves the field as typed; the next run shows the
    // value last accepted.
    UpdateData(false);
    m_pValueEdit->selectAll();
    m_pValueEdit->setFocus();
    QDialog::showEvent(pEvent);
}
