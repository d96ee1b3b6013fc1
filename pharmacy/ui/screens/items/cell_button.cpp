/*
 * Sizes and paints a list row with a start cell and an optional end cell. The end cell is measured
 * first and placed at its side, and the start cell is given the rest, mirrored in right to left.
 * Selection is set from outside through setSelected(), while hover is tracked by the enter and
 * leave events; both only change a flag and ask for a repaint.
 */
#include "pharmacy/ui/screens/items/cell_button.h"

#include "desk/ui/kit/pill.h"
#include "desk/ui/theme/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace pharmacy {

namespace {
constexpr int kPadding = 14;
constexpr int kGap = 16;
}

CellButton::CellButton(Options options, QWidget* parent)
    : QAbstractButton(parent)
    , m_options(std::move(options))
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(m_options.start.text + QStringLiteral("  ") + m_options.start.strong);
}

void CellButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// Zero means there is no end cell, and painting then leaves the whole width to the start cell. The
// few added pixels are slack over the measured text.
int CellButton::endWidth() const
{
    const desk::Cell& e = m_options.end;
    if (e.text.isEmpty())
        return 0;
    if (e.kind == desk::Cell::Kind::Pill)
        return desk::Pill::measure(e.text, desk::ts(12, desk::color::ink, std::nullopt, QFont::DemiBold).font).width() + 2;
    const QFont f = desk::ts(e.size, e.color, std::nullopt, e.bold ? QFont::DemiBold : QFont::Normal).font;
    return qCeil(QFontMetricsF(f).horizontalAdvance(e.text)) + 4;
}

QSize CellButton::sizeHint() const
{
    // The taller cell plus 16 decides once it passes minHeight: with a minimum of 44, a cell of 20
    // gives 44 and one of 30 gives 46.
    const int h = std::max({ m_options.minHeight, desk::cellHeight(m_options.start) + 16,
                         m_options.end.text.isEmpty() ? 0 : desk::cellHeight(m_options.end) + 16 });
    return QSize(320, h);
}

QSize CellButton::minimumSizeHint() const { return QSize(120, sizeHint().height()); }

void CellButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected || m_hover || isDown()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 8, 8);
        // Selection wins over hover, so the selected row keeps its tint under the mouse.
        p.fillPath(path, m_selected ? desk::tint(desk::color::accent, 0.08) : desk::color::side);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect inner = rect().adjusted(kPadding, 0, -kPadding, 0);
    // A long end cell gets at most half: in a row 320 wide the inner width is 292, so it stops at
    // 146 and the start cell keeps 292 - 146 - 16 = 130.
    const int ew = qMin(endWidth(), inner.width() / 2);
    QRect startBox = inner;
    if (ew > 0) {
        // The end cell hugs the end side; the start cell takes what is left.
        const QRect endBox = rtl ? QRect(inner.left(), inner.top(), ew, inner.height())
                                 : QRect(inner.right() - ew + 1, inner.top(), ew, inner.height());
        desk::paintCell(p, m_options.end, endBox, rtl, layoutDirection());
        startBox = rtl ? inner.adjusted(ew + kGap, 0, 0, 0) : inner.adjusted(0, 0, -(ew + kGap), 0);
    }
    desk::paintCell(p, m_options.start, startBox, !rtl, layoutDirection());
}

void CellButton::enterEvent(QEnterEvent* e)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CellButton::leaveEvent(QEvent* e)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

} // namespace pharmacy
