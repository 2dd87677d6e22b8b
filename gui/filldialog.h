#pragma once
// The "Fill with..." dialog: one field for a byte value of at most two
// characters, kept between runs so it shows the last value entered.

#include <QDialog>
#include <QString>

class QLineEdit;

class CFillDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CFillDialog(QWidget* pParent = nullptr);
    ~CFillDialog() override;

    // Copies between field 1018 and m_strValue: true = field to member.
    void UpdateData(bool bSaveAndValidate);
    QLineEdit* ValueEdit() const { return m_pValueEdit; }

    QString m_strValue;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    QLineEdit* m_pValueEdit = nullptr;
};
