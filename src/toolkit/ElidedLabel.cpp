/*
 * Draws a text shortened in the middle to the label's present width, while both size hints report
 * only the minimum width, so the text's length has no say in the layout.
 */
#include "toolkit/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

// A negative indent() means that none is set and counts as zero. ShownText() and paintEvent()
// share this rectangle, so the text is shortened for the width it is drawn in.
QRect ElidedLabel::textArea() const
{
    const int gap = margin() + (indent() > 0 ? indent() : 0);
    return contentsRect().adjusted(gap, margin(), -gap, -margin());
}

QString ElidedLabel::ShownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textArea().width());
}

QSize ElidedLabel::sizeHint() const
{
    return {minimumWidth(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {minimumWidth(), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, textArea(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}
