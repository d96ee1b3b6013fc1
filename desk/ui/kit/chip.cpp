/*
 * Paints a checkable pill-shaped button by hand in three looks: compact, solid and the plain one.
 * The options are fixed at construction and choose the font, the size hint and the colours;
 * checked, hover, pressed and focus states are read at each paint. If both compact and solid are
 * set, compact wins, as it is tested first throughout.
 */
#include "desk/ui/kit/chip.h"

#include "desk/ui/theme/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QtMath>

namespace desk {

namespace {
constexpr int kHeight = 32;
constexpr int kPadX = 14;
constexpr int kCompactHeight = 28;
constexpr int kCompactPadX = 11;
constexpr int kSolidHeight = 34;
}

Chip::Chip(const QString& text, QWidget* parent)
    : Chip(text, Options {}, parent)
{
}

Chip::Chip(const QString& text, Options options, QWidget* parent)
    : QAbstractButton(parent)
    , m_options(std::move(options))
{
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(m_options.focus ? Qt::StrongFocus : Qt::NoFocus);
    // For the plain and solid looks this font does not depend on the checked state, so sizeHint
    // and paintEvent can both use font().
    setFont(textFont(false));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_options.compact)
        connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
}

QFont Chip::textFont(bool on) const
{
    if (m_options.compact)
        return ts(13, color::ink, std::nullopt, on ? QFont::DemiBold : QFont::Normal).font;
    if (m_options.solid)
        return ts(14, color::ink, std::nullopt, QFont::Medium).font;
    return ts(13, color::ink, std::nullopt, QFont::DemiBold).font;
}

QSize Chip::sizeHint() const
{
    // Measured in the bold font even when unchecked, so choosing a chip does not push its
    // neighbours: a text 60 wide gives 60 + 2 * 11 = 82 either way.
    if (m_options.compact)
        return QSize(qCeil(QFontMetricsF(textFont(true)).horizontalAdvance(text())) + 2 * kCompactPadX, kCompactHeight);
    return QSize(qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + 2 * kPadX + 2, m_options.solid ? kSolidHeight : kHeight);
}

void Chip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    if (m_options.compact) {
        // Half a pixel in, a 1-pixel pen covers whole pixels and its outline stays sharp and
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(on ? color::accent : color::border, 1));
        p.setBrush(on ? tint(color::accent, 0.08) : (m_hover || isDown() ? color::side : color::white));
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        p.setFont(textFont(on));
        p.setPen(on ? color::accent : color::soft);
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    // Half of the widest pen each look uses, 1.0 or 1.5, so the focus ring is not clipped at the
    // widget's edge.
    const qreal inset = m_options.solid ? 0.5 : 0.75;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const qreal radius = m_options.solid ? 16 : box.height() / 2;
    QColor fill;
    QColor edge;
    QColor ink;
    if (m_options.solid) {
        // Checked comes before pressed, and pressed before hover, so a chosen chip keeps its fill
        // under the mouse.
        fill = on ? color::ink : (isDown() ? color::line : (m_hover ? color::side : color::white));
        edge = hasFocus() ? color::accent : (on ? color::ink : color::border);
        ink = on ? color::white : (isEnabled() ? color::ink : color::faint);
        p.setPen(QPen(edge, 1.0));
    } else {
        fill = on ? tint(color::accent, 0.08) : (m_hover ? color::side : color::white);
        edge = on || hasFocus() ? color::accent : color::border;
        ink = on ? color::accent : (isEnabled() ? color::soft : color::faint);
        p.setPen(QPen(edge, hasFocus() ? 1.5 : 1.0));
    }
    p.setBrush(fill);
    p.drawRoundedRect(box, radius, radius);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

void Chip::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Accepted even when nothing is clicked, so a held Enter does not reach the dialog's
        // default button.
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

} // namespace desk
