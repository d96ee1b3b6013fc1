#include "pharmacy/ui/screens/people/chip.h"

#include "desk/ui/theme/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QtMath>

namespace pharmacy {

namespace {
constexpr int kHeight = 32;
constexpr int kPadX = 14;
}

Chip::Chip(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(desk::ts(13, desk::color::ink, std::nullopt, QFont::DemiBold).font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Chip::sizeHint() const
{
    return QSize(qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + 2 * kPadX + 2, kHeight);
}

void Chip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const qreal radius = box.height() / 2;
    const bool on = isChecked();
    QColor fill = on ? desk::tint(desk::color::accent, 0.08) : (m_hover ? desk::color::side : desk::color::white);
    QColor edge = on ? desk::color::accent : desk::color::border;
    if (hasFocus() && !on)
        edge = desk::color::accent;
    p.setPen(QPen(edge, hasFocus() ? 1.5 : 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    p.setPen(on ? desk::color::accent : (isEnabled() ? desk::color::soft : desk::color::faint));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

void Chip::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        if (!e->isAutoRepeat() && isEnabled())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void Chip::enterEvent(QEnterEvent* e)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void Chip::leaveEvent(QEvent* e)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

} // namespace pharmacy
