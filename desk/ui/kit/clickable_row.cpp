/*
 * A whole row that acts as one button, painted by hand either as a bordered Card, which stands out
 * when checked, or as a flat Tile, which stands out when current. boxes() splits the row into
 * frame, lead, text and trail for the layout direction, and both the paint steps and the spinner's
 * position rest on it. Setters store their value and ask for a repaint. Hover and focus events
 * keep the flags that the painting reads.
 */
#include "desk/ui/kit/clickable_row.h"

#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTextOption>

namespace desk {

namespace {

constexpr qreal kTileInsetX = 8;
constexpr qreal kTileInsetY = 1;
constexpr qreal kMarkSize = 18;
constexpr qreal kGap = 10;

// A box of `size` at `offset` from the start (right, in right to left) or the end of `frame`.
QRectF sideBox(const QRectF& frame, bool rtl, bool start, qreal offset, qreal size, qreal centerY)
{
    // The start is on the right in right to left and the end is on the right in left to right,
    // which is what the equality says. With a frame ending at 192, offset 10 and size 18, a
    // right-hand box starts at 164.
    const bool atRight = rtl == start;
    const qreal x = atRight ? frame.right() - offset - size : frame.left() + offset;
    return QRectF(x, centerY - size / 2.0, size, size);
}

} // namespace

ClickableRow::ClickableRow(Options options, QWidget* parent)
    : QAbstractButton(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("deskClickableRow"));
    // The base class gets the text as well, so text() and accessibility tools see what is painted.
    QAbstractButton::setText(m_options.text);
    setCheckable(m_options.checkable);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(m_options.height);
}

// The hint depends on look and height, not on the text, so changing a text needs a repaint but no
// new layout; a long one is elided.
QSize ClickableRow::sizeHint() const { return QSize(m_options.look == Look::Card ? 160 : 200, m_options.height); }
QSize ClickableRow::minimumSizeHint() const { return QSize(60, m_options.height); }

void ClickableRow::setText(const QString& text)
{
    m_options.text = text;
    QAbstractButton::setText(text);
    update();
}

void ClickableRow::setSub(const QString& sub)
{
    m_options.sub = sub;
    update();
}

void ClickableRow::setDot(const QColor& dot)
{
    m_options.dot = dot;
    update();
}

void ClickableRow::setCurrent(bool current)
{
    if (current == m_current)
        return;
    m_current = current;
    update();
}

bool ClickableRow::showsFocus() const
{
    if (!hasFocus())
        return false;
    // A Tile shows focus only when it came by keyboard, so a mouse click leaves no highlight
    // behind.
    return m_options.look == Look::Card || m_keyFocus;
}

void ClickableRow::setWorking(bool working)
{
    // The spinner is made on first need, so rows that do no work carry no extra widget.
    if (working && !m_spinner)
        m_spinner = new Spinner(int(kMarkSize), color::accent, this);
    if (m_spinner)
        m_spinner->setVisible(working);
    placeSpinner();
    update();
}

// Asks the spinner's real visibility, which is also false while the row or its window is hidden.
bool ClickableRow::working() const { return m_spinner && m_spinner->isVisible(); }

QString ClickableRow::shownKey() const
{
    if (m_options.trail != Trail::KeyName)
        return {};
    return (m_current || m_hover) ? m_options.keyName : QString();
}

ClickableRow::Boxes ClickableRow::boxes() const
{
    const bool rtl = isRightToLeft();
    const bool card = m_options.look == Look::Card;
    Boxes b;
    // A Tile's frame is inset so its highlight floats clear of the list's edges; a Card's nearly
    // fills the widget.
    b.frame = card ? QRectF(rect()).adjusted(1, 1, -1, -1) : QRectF(rect()).adjusted(kTileInsetX, kTileInsetY, -kTileInsetX, -kTileInsetY);
    const qreal cy = b.frame.center().y();

    const bool hasLead = m_options.icon || m_options.dot.isValid();
    const qreal leadSize = m_options.iconBox ? 40 : card ? 20 : kMarkSize;
    const qreal leadOffset = m_options.iconBox ? 12 : card ? 14 : kGap;
    if (hasLead)
        b.lead = sideBox(b.frame, rtl, true, leadOffset, leadSize, cy);

    const qreal trailOffset = card ? 15 : kGap;
    b.trail = sideBox(b.frame, rtl, false, trailOffset, kMarkSize, cy);

    // The text runs from after the lead to before the end mark.
    const qreal startEdge = hasLead ? leadOffset + leadSize + (m_options.iconBox ? 12 : kGap) : (card ? 14 : kGap);
    // The key name is left out because paintTrail takes its width from the text itself. A spinner
    // counts once it exists, even hidden, so the text does not shift when work starts again.
    const bool hasTrail = m_options.trail == Trail::Chevron || m_options.trail == Trail::Radio || m_spinner;
    const qreal endEdge = hasTrail ? trailOffset + kMarkSize + 8 : (card ? 14 : kGap);
    // A right-to-left Tile 200 wide with an icon and a chevron has a frame from 8 to 192. The
    // start edge is 10 + 18 + 10 = 38 and the end edge 10 + 18 + 8 = 36, so the text runs from 44
    // to 154 and the icon from 164 to 182.
    b.text = rtl ? QRectF(b.frame.left() + endEdge, b.frame.top(), b.frame.width() - startEdge - endEdge, b.frame.height())
                 : QRectF(b.frame.left() + startEdge, b.frame.top(), b.frame.width() - startEdge - endEdge, b.frame.height());
    // In a very narrow row the two edges overlap; zero width lets the text be elided instead of
    // painted backwards.
    if (b.text.width() < 0)
        b.text.setWidth(0);
    return b;
}

void ClickableRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Boxes b = boxes();
    paintFrame(p, b);
    paintLead(p, b);
    // The trail comes before the texts because a key name narrows the box they may use.
    const QRectF textBox = paintTrail(p, b);
    const bool strong = m_options.strong || emphasised();
    QColor ink;
    QFont::Weight weight;
    if (m_options.look == Look::Card) {
        ink = isEnabled() ? color::ink : color::faint;
        weight = strong ? QFont::DemiBold : QFont::Medium;
    } else {
        ink = emphasised() ? color::ink : color::soft;
        weight = strong ? QFont::DemiBold : QFont::Normal;
    }
    paintTexts(p, textBox, ink, weight);
}

bool ClickableRow::emphasised() const { return m_options.look == Look::Card ? isChecked() : m_current; }

void ClickableRow::paintFrame(QPainter& p, const Boxes& b)
{
    if (m_options.look == Look::Tile) {
        if (m_current || m_hover || showsFocus()) {
            p.setPen(Qt::NoPen);
            // Current wins over hover and focus, which share one colour.
            p.setBrush(m_current ? color::selected : color::hover);
            p.drawRoundedRect(b.frame, 6, 6);
        }
        return;
    }
    const bool on = isChecked();
    const qreal width = on ? 2.0 : 1.0;
    QColor edge = on ? color::ink : m_hover && isEnabled() ? color::faint : color::border;
    // A chosen card keeps its dark edge and shows focus by the inner ring below; an unchosen one
    // shows it on the edge itself.
    if (hasFocus() && !on)
        edge = color::accent;
    if (!isEnabled() && !on)
        edge = color::line;
    // Inset by half the pen, so both the 1-pixel and the 2-pixel border lie wholly inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.setPen(QPen(edge, width));
    p.setBrush(on ? color::side : m_hover && isEnabled() ? tint(color::side, 0.6) : color::white);
    p.drawRoundedRect(r, 10, 10);
    if (hasFocus() && on) {
        p.setPen(QPen(color::accent, 1.5));
        p.setBrush(Qt::NoBrush);
        // The ring runs 2.5 inside the border's line (3.5 against 1), so its radius is 10 - 2.5 =
        // 7.5 and the corners stay parallel.
        p.drawRoundedRect(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5), 7.5, 7.5);
    }
}

void ClickableRow::paintLead(QPainter& p, const Boxes& b)
{
    if (b.lead.isNull())
        return;
    // A dot takes precedence over an icon when both are set.
    if (m_options.dot.isValid()) {
        // Level with the first line when there are two.
        const qreal dot = 8;
        qreal cy = b.lead.center().y();
        if (!m_options.sub.isEmpty())
            cy = b.frame.top() + b.frame.height() / 4.0 + 1;
        p.setPen(Qt::NoPen);
        p.setBrush(m_options.dot);
        p.drawEllipse(QRectF(b.lead.center().x() - dot / 2, cy - dot / 2, dot, dot));
        return;
    }
    if (!m_options.icon)
        return;
    if (m_options.iconBox) {
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? tint(color::accent, 0.09) : color::side);
        p.drawRoundedRect(b.lead, 9, 9);
        // The 40-pixel box less 9 on each side leaves a 22-pixel icon.
        paintIcon(p, *m_options.icon, b.lead.adjusted(9, 9, -9, -9), isEnabled() ? color::accent : color::faint);
        return;
    }
    QColor c = color::muted;
    if (m_options.look == Look::Tile)
        c = m_current ? color::ink : color::muted;
    else if (!isEnabled())
        c = color::faint;
    else if (isChecked())
        c = color::ink;
    paintIcon(p, *m_options.icon, b.lead, c);
}

QRectF ClickableRow::paintTrail(QPainter& p, const Boxes& b)
{
    QRectF text = b.text;
    // The spinner, a child widget, covers the mark's place, so neither mark nor key name is
    // painted under it.
    if (working())
        return text;
    switch (m_options.trail) {
    case Trail::None:
        break;
    case Trail::Chevron:
        // Points to the end side of the right-to-left layout: "open".
        paintIcon(p, Icon::ChevronLeft, b.trail, isEnabled() ? color::muted : color::faint);
        break;
    case Trail::Radio: {
        const bool on = isChecked();
        const QColor ink = isEnabled() ? color::ink : color::faint;
        p.setPen(QPen(on ? ink : color::border, 1.6));
        p.setBrush(color::white);
        p.drawEllipse(b.trail.adjusted(0.8, 0.8, -0.8, -0.8));
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(b.trail.center(), 4.6, 4.6);
        }
        break;
    }
    case Trail::KeyName: {
        const QString key = shownKey();
        if (key.isEmpty())
            break;
        const QFont keyFont = ts(11.5, color::faint).font;
        const qreal kw = QFontMetricsF(keyFont).horizontalAdvance(key) + 2;
        const bool rtl = isRightToLeft();
        // The key name takes the end of the text's box. In right to left, with that box starting
        // at 18 and a key 22 wide, the key spans 18 to 40 and the text begins at 48.
        const QRectF keyBox = rtl ? QRectF(text.left(), text.top(), kw, text.height())
                                  : QRectF(text.right() - kw, text.top(), kw, text.height());
        p.setFont(keyFont);
        p.setPen(color::faint);
        QTextOption option(Qt::AlignCenter);
        // Fixed left to right: in a right-to-left line the signs ending a name like "Ctrl++" would
        // move to its left.
        option.setTextDirection(Qt::LeftToRight);
        p.drawText(keyBox, key, option);
        if (rtl)
            text.setLeft(keyBox.right() + 8);
        else
            text.setRight(keyBox.left() - 8);
        break;
    }
    }
    return text;
}

void ClickableRow::paintTexts(QPainter& p, const QRectF& box, const QColor& ink, QFont::Weight weight)
{
    const bool rtl = isRightToLeft();
    const auto draw = [&](const QRectF& line, const QString& text, const TextStyle& style) {
        p.setFont(style.font);
        p.setPen(style.color);
        const QString shown = QFontMetrics(style.font).elidedText(text, Qt::ElideRight, int(line.width()));
        // The side follows the row, the reading order follows the text: a Latin name in a
        // right-to-left row stands at the right but still reads left to right.
        QTextOption option(Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft));
        option.setTextDirection(dirOf(text));
        option.setWrapMode(QTextOption::NoWrap);
        p.drawText(line, shown, option);
    };
    const TextStyle main = ts(m_options.textSize, ink, std::nullopt, weight);
    if (m_options.sub.isEmpty()) {
        draw(box, m_options.text, main);
        return;
    }
    // The lines are drawn a little closer than two halves: in a box 38 high the first spans 1 to
    // 19 and the second 18 to 36.
    const qreal half = box.height() / 2.0;
    draw(QRectF(box.left(), box.top() + 1, box.width(), half - 1), m_options.text, main);
    draw(QRectF(box.left(), box.top() + half - 1, box.width(), half - 1), m_options.sub,
        ts(12, isEnabled() ? color::muted : color::faint));
}

void ClickableRow::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Held-down repeats are swallowed here too, so they neither click again nor reach a
        // dialog's default button.
        e->accept();
        if (!e->isAutoRepeat())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void ClickableRow::focusInEvent(QFocusEvent* e)
{
    // Tab, Shift+Tab and shortcuts count as keyboard focus; a click or a setFocus() with the
    // default reason does not.
    m_keyFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason
        || e->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(e);
    update();
}

void ClickableRow::focusOutEvent(QFocusEvent* e)
{
    m_keyFocus = false;
    QAbstractButton::focusOutEvent(e);
    update();
}

void ClickableRow::enterEvent(QEnterEvent* e)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void ClickableRow::leaveEvent(QEvent* e)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void ClickableRow::resizeEvent(QResizeEvent* e)
{
    QAbstractButton::resizeEvent(e);
    placeSpinner();
}

void ClickableRow::placeSpinner()
{
    if (!m_spinner)
        return;
    // The spinner has the mark's size and sits in its box, so it must be placed again whenever the
    // row's size changes.
    const QRectF r = boxes().trail;
    m_spinner->move(int(r.x()), int(r.y()));
}

} // namespace desk
