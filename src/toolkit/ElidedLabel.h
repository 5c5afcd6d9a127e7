#pragma once

#include <QLabel>

// A one-line label for a text that may be longer than its room, such as a path: it draws the
// text shortened in the middle to the width it is given and never asks for more, so a long text
// cannot widen its window. text() is the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // What the label shows at its present width.
    QString ShownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textArea() const;
};
