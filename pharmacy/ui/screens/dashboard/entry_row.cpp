/*
 * Lays out and paints a one-line button built from text cells. A single helper measures cell
 * widths for both the minimum size and the boxes, so a row given its full minimum width has room
 * for the first cell uncut. Painting and the shown-text query take their rectangles from the same
 * layout method, and so agree on what is cut. That layout is worked out afresh from the present
 * width and direction on each call, so a resize leaves nothing stale.
 */
#include "pharmacy/ui/screens/dashboard/entry_row.h"

#include "desk/ui/kit/pill.h"
#include "desk/ui/theme/theme.h"

#include <QtMath>
#include <algorithm>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace pharmacy {

namespace {

constexpr int kHeight = 40;
constexpr int kPad = 8;
constexpr int kGap = 14;

// The width a trailing cell needs, measured as the lists lay it out.
int cellWidth(const desk::Cell& cell, Qt::LayoutDirection dir)
{
    if (cell.kind == desk::Cell::Kind::Pill) {
        return desk::Pill::measure(cell.text, desk::ts(12, desk::color::ink, std::nullopt, QFont::DemiBold).font).width() + 2;
    }
    // The cell is laid out against the right edge of a box far wider than its content, so nothing
    // is cut and the leftmost part marks the width: a left edge at 99940 gives 60 + 2 = 62.
    const desk::CellLayout l = desk::layoutCell(cell, QRect(0, 0, 100000, kHeight), false, dir);
    // Parts the cell does not have count as 1e9, so they cannot win the minimum.
    const qreal left = std::min({ l.icon.isNull() ? 1e9 : l.icon.left(), l.text.left(),
                                  l.strong.isNull() ? 1e9 : l.strong.left(), l.pill.isNull() ? 1e9 : l.pill.left() });
    return qCeil(100000 - left) + 2;
}

} // namespace

EntryRow::EntryRow(QList<desk::Cell> cells, QWidget* parent, bool wholeFirst)
    : QAbstractButton(parent)
    , m_cells(std::move(cells))
    , m_wholeFirst(wholeFirst)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QStringList texts;
    for (const desk::Cell& c : m_cells)
        texts << (c.strong.isEmpty() ? c.text : c.text + QStringLiteral("  ") + c.strong);
    setAccessibleName(texts.join(QStringLiteral(" · ")));
}

QSize EntryRow::sizeHint() const { return { 240, kHeight }; }
QSize EntryRow::minimumSizeHint() const
{
    // Leaving early on an empty list also keeps the gap count below from becoming -1.
    if (!m_wholeFirst || m_cells.isEmpty())
        return { 120, kHeight };
    int width = 2 * kPad;
    for (const desk::Cell& cell : m_cells)
        width += cellWidth(cell, layoutDirection());
    // Cells of 100 and 60 need 16 + 160 + 14 = 190.
    return { width + kGap * int(m_cells.size() - 1), kHeight };
}

void EntryRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_hover || hasFocus() || isDown()) {
        QPainterPath path;
        path.addRoundedRect(frame, 8, 8);
        p.fillPath(path, isDown() ? desk::color::selected : desk::color::hover);
    }
    if (hasFocus()) {
        // The extra 0.75 inset is half the pen width, which keeps the whole stroke inside the
        // frame.
        p.setPen(QPen(desk::color::accent, 1.5));
        p.drawRoundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }

    const QList<QRect> at = boxes();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int k = 0; k < m_cells.size(); ++k)
        desk::paintCell(p, m_cells[k], at[k], k == 0 ? !rtl : rtl, layoutDirection());
}

QList<QRect> EntryRow::boxes() const
{
    QList<QRect> out(m_cells.size());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int start = kPad;
    int end = width() - kPad;
    // With width 300 and trailing cells of 60 and 50, left to right, the last starts at 242, the
    // other at 168, and the first cell gets 8 to 154.
    for (int k = int(m_cells.size()) - 1; k >= 1; --k) {
        const int w = cellWidth(m_cells[k], layoutDirection());
        // In right to left the end side is the left.
        out[k] = rtl ? QRect(start, 0, w, height()) : QRect(end - w, 0, w, height());
        if (rtl)
            start += w + kGap;
        else
            end -= w + kGap;
    }
    // When the trailing cells use up the row, the first box shrinks to zero width instead of
    // turning negative.
    if (!m_cells.isEmpty())
        out[0] = QRect(start, 0, std::max(0, end - start), height());
    return out;
}

QString EntryRow::shownText(int cell) const
{
    if (cell < 0 || cell >= m_cells.size())
        return {};
    const desk::Cell& c = m_cells[cell];
    // Pills are reported with their full text, without a layout.
    if (c.kind == desk::Cell::Kind::Pill)
        return c.text;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    return desk::layoutCell(c, boxes()[cell], cell == 0 ? !rtl : rtl, layoutDirection()).shownText;
}

void EntryRow::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    // Space is among the keys left to the base class, which clicks on its release.
    QAbstractButton::keyPressEvent(e);
}

void EntryRow::enterEvent(QEnterEvent* e)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void EntryRow::leaveEvent(QEvent* e)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

} // namespace pharmacy
