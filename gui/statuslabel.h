#pragma once
// The status line: one line of text that, where it does not fit, is shown
// cut at a word's end with "..." after it. text() and the tooltip keep the
// whole text.

#include <QLabel>

class CStatusLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    // The text as painted in the label's present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
};
