#pragma once
// The address column at the left edge of a hex editor pane: one label per
// visible text row, the address of the row's first byte as eight upper-case
// hex digits. The pane tells it which rows are visible and where each one's
// text baseline lies, so the labels line up with the rows exactly whatever the
// font's line height.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <vector>

class CAddressStatic : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 63;

    explicit CAddressStatic(QWidget* pParent = nullptr);
    ~CAddressStatic() override;

    // "Courier New" with a 15-pixel cell (ascent + descent), else Liberation
    // Mono, else any fixed-pitch font. A pane starts from it and may take it
    // smaller to fit its rows (CHexEdit::FittingFont); its labels always
    // follow the pane's font, so labels and rows share one baseline.
    static QFont PaneFont();

    // Absolute row indices (row i holds the addresses i * N ...), both
    // included; nLast < nFirst shows no label. Repaints.
    void SetRows(int nFirstRow, int nLastRow);
    void SetTopMargin(int y) { m_nTopMargin = y; }
    // N, the amount added to each label when the range does not start on a
    // row boundary, and the baseline of each visible row from nFirstRow on.
    void SetRowLayout(int nBytesPerRow, int nAddressBias, std::vector<qreal> baselines);

    struct Label
    {
        qreal baseline;
        QString text;
    };
    // The labels as painted, in row order.
    std::vector<Label> Labels() const;
    // m_addrFont, its digits set close enough for eight to fit the column.
    QFont LabelFont() const;

    QColor m_bkColor;
    QColor m_textColor;
    QFont m_addrFont;
    int m_nFirstRow = 0;
    int m_nLastRow = -1;
    int m_nTopMargin = 0;
    int m_nBytesPerRow = 16;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    int m_nAddressBias = 0;
    std::vector<qreal> m_baselines;
};
