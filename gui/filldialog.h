#pragma once
// The "Fill with..." dialog: one field for a byte value of at most two
// characters, kept between runs so it shows the last value entered.

#include <QDialog>
#include <QString>

class CMessageBox;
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

    // The byte a text stands for, read as a stream reads a hexadecimal int
    // (blanks, a sign, the digits up to the first other character), or -1
    // when it holds no number or reads as -1.
    static int ParseValue(const QString& strText);
    // Where OK with a text that is no value says so; not owned.
    void SetMessageBox(CMessageBox* pMessageBox) { m_pMessageBox = pMessageBox; }
    // True while the field is marked as holding no value.
    bool IsValueMarked() const;

    QString m_strValue;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void MarkValue(bool bInvalid);

    QLineEdit* m_pValueEdit = nullptr;
    CMessageBox* m_pMessageBox = nullptr;
};
