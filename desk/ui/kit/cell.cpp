// Laying out and painting a list cell: icon, text with its semi-bold part, pill and
// second line, in a right-to-left list, without a widget.
#include "desk/ui/kit/pill.h"
#include "desk/ui/kit/text.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QTextOption>
#include <algorithm>

namespace desk {

namespace {

constexpr qreal kIconSize = 18;
constexpr qreal kGap = 8;
constexpr qreal kLineGap = 2;
constexpr qreal kSubSize = 12;

QFont textFont(const Cell& c) { return ts(c.size, c.color, std::nullopt, c.bold ? QFont::DemiBold : QFont::Normal).font; }
QFont strongFont(const Cell& c) { return ts(c.size, c.color, std::nullopt, QFont::DemiBold).font; }
QFont subFont() { return ts(kSubSize).font; }
QFont pillFont() { return ts(12, color::ink, std::nullopt, QFont::DemiBold).font; }

// Text cut at its end to `width`, or kept whole when it fits.
QString fit(const QString& text, const QFont& font, qreal width)
{
    // Measured in fractions first, so a text that fits exactly is not cut by the rounding further
    // down.
    const QFontMetricsF fm(font);
    if (fm.horizontalAdvance(text) <= width)
        return text;
    // No room gives an empty string, which layoutCell takes as a sign to share the room
    // differently.
    if (width <= 0)
        return {};
    // The width is rounded down, so the cut text stays within the fractional room.
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, int(width));
}

qreal advance(const QString& text, const QFont& font) { return text.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(text); }

void drawText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& color, Qt::LayoutDirection dir)
{
    if (text.isEmpty() || r.width() <= 0)
        return;
    p.setFont(font);
    p.setPen(color);
    // AlignAbsolute keeps left and right literal; without it Qt would swap them for right-to-left
    // text.
    QTextOption opt(Qt::AlignVCenter | Qt::AlignAbsolute | (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    opt.setTextDirection(dir);
    opt.setWrapMode(QTextOption::NoWrap);
    // A pixel of slack each side: shaped Arabic may reach past its advance.
    p.drawText(r.adjusted(-1, 0, 1, 0), text, opt);
}

} // namespace

int cellHeight(const Cell& cell)
{
    // A cell that is itself a pill has just the pill's height; its icon and second line play no
    // part.
    if (cell.kind == Cell::Kind::Pill)
        return Pill::measure(cell.text, pillFont()).height();
    qreal first = QFontMetricsF(textFont(cell)).height();
    if (cell.icon)
        first = qMax(first, kIconSize);
    if (!cell.pill.isEmpty())
        first = qMax<qreal>(first, Pill::measure(cell.pill, pillFont()).height());
    if (cell.sub.isEmpty())
        return qCeil(first);
    // Rounded up once, after adding: a first line of 19.2 and a second of 15.4 give 19.2 + 2 +
    // 15.4 = 36.6, so 37.
    return qCeil(first + kLineGap + QFontMetricsF(subFont()).height());
}

CellLayout layoutCell(const Cell& cell, const QRect& box, bool atLeft, Qt::LayoutDirection listDir)
{
    CellLayout out;
    const QFont tf = textFont(cell), sf = strongFont(cell), subF = subFont();
    const qreal h1 = qMax(QFontMetricsF(tf).height(), QFontMetricsF(sf).height());
    const qreal lineH = std::max({ h1, cell.icon ? kIconSize : 0.0,
                                   cell.pill.isEmpty() ? 0.0 : qreal(Pill::measure(cell.pill, pillFont()).height()) });
    const qreal h2 = cell.sub.isEmpty() ? 0 : QFontMetricsF(subF).height();
    const qreal total = lineH + (h2 > 0 ? kLineGap + h2 : 0);
    // Both lines are centred as one block. With lineH 20 and h2 15 the total is 37; in a box 48
    // high, top lies 5.5 below the box's top and mid, the axis of icon, text and pill, 15.5 below
    // it.
    const qreal top = box.top() + (box.height() - total) / 2.0;
    const qreal mid = top + lineH / 2.0;

    // Widths: the icon and the pill keep theirs; the text gives way first, then the strong part.
    const qreal iconW = cell.icon ? kIconSize + kGap : 0;
    const qreal pillW = cell.pill.isEmpty() ? 0 : Pill::measure(cell.pill, pillFont()).width() + kGap;
    const qreal spaceW = cell.strong.isEmpty() ? 0 : QFontMetricsF(tf).horizontalAdvance(QStringLiteral("  "));
    // For a box 200 wide with an icon (18 + 8) and a pill 40 wide (40 + 8), 126 is left for the
    // two texts.
    const qreal room = qMax<qreal>(0, box.width() - iconW - pillW);
    qreal strongW = advance(cell.strong, sf);
    qreal textW = advance(cell.text, tf);
    // With room 100, a gap of 8 and a strong part of 30, a text of 90 is cut to 62 and the strong
    // part stays whole.
    if (textW + spaceW + strongW > room) {
        textW = qMax<qreal>(0, room - spaceW - strongW);
        out.shownText = fit(cell.text, tf, textW);
        // Less than three ellipses wide, a cut text would say almost nothing. An empty text lands
        // here too: it takes no width and the strong part gets all the room but the gap.
        if (out.shownText.isEmpty() || textW < QFontMetricsF(tf).horizontalAdvance(QStringLiteral("…")) * 3) {
            // Too narrow for both: the strong part is cut too, after a short start of the text.
            textW = qMin(advance(cell.text, tf), room / 2);
            out.shownText = fit(cell.text, tf, textW);
            textW = advance(out.shownText, tf);
            strongW = qMax<qreal>(0, room - textW - spaceW);
            out.shownStrong = fit(cell.strong, sf, strongW);
        } else {
            out.shownStrong = cell.strong;
        }
        // A cut text is usually narrower than its allowance. Measuring what is really shown keeps
        // the strong part and the pill close to it.
        textW = advance(out.shownText, tf);
        strongW = advance(out.shownStrong, sf);
    } else {
        out.shownText = cell.text;
        out.shownStrong = cell.strong;
    }
    const qreal groupW = textW + (out.shownStrong.isEmpty() ? 0 : spaceW + strongW);
    const qreal contentW = iconW + groupW + pillW;

    // Place along the list's reading direction from the content's own start.
    const bool flowLeft = listDir == Qt::RightToLeft; // right to left: the start is the right end
    // The start edge from which take() hands out slices. QRect::right() is the last pixel inside,
    // hence the + 1. In a right-to-left list, a box from 0 to 199 aligned right starts at 200; the
    // icon's slice of 26 then spans 174 to 200 and the next one ends at 174.
    qreal startX = atLeft ? box.left() + (flowLeft ? contentW : 0) : box.right() + 1 - (flowLeft ? 0 : contentW);
    const auto take = [&](qreal w) {
        QRectF r = flowLeft ? QRectF(startX - w, 0, w, 0) : QRectF(startX, 0, w, 0);
        startX += flowLeft ? -w : w;
        return r;
    };
    if (cell.icon) {
        QRectF r = take(iconW);
        // The icon sits at the start of its slice, which leaves the gap between it and the text.
        out.icon = QRectF(flowLeft ? r.right() - kIconSize : r.left(), mid - kIconSize / 2, kIconSize, kIconSize);
    }
    const QRectF group = take(groupW);
    // Inside the group the text leads in its own direction.
    const bool textRtl = cell.direction() == Qt::RightToLeft;
    const qreal y = mid - h1 / 2;
    if (textRtl) {
        out.text = QRectF(group.right() - textW, y, textW, h1);
        if (!out.shownStrong.isEmpty())
            out.strong = QRectF(out.text.left() - spaceW - strongW, y, strongW, h1);
    } else {
        out.text = QRectF(group.left(), y, textW, h1);
        if (!out.shownStrong.isEmpty())
            out.strong = QRectF(out.text.right() + spaceW, y, strongW, h1);
    }
    if (!cell.pill.isEmpty()) {
        const QRectF r = take(pillW);
        const QSize ps = Pill::measure(cell.pill, pillFont());
        // The pill goes to the far end of its slice, so the gap falls between it and the text.
        out.pill = QRectF(flowLeft ? r.left() : r.right() - ps.width(), mid - ps.height() / 2.0, ps.width(), ps.height());
    }
    if (!cell.sub.isEmpty()) {
        // Under the text, past the icon's column.
        const qreal subW = qMax<qreal>(0, box.width() - iconW);
        out.shownSub = fit(cell.sub, subF, subW);
        const qreal w = qMin(subW, advance(out.shownSub, subF));
        const qreal subTop = top + lineH + kLineGap;
        qreal left;
        // The icon's column is left free just where the icon stands at the box's aligned edge: on
        // the left in a left-to-right list, on the right in a right-to-left one. In the other two
        // cases the icon lies inward and the line starts at the box's edge.
        if (atLeft)
            left = box.left() + (flowLeft ? 0 : iconW);
        else
            left = box.right() + 1 - w - (flowLeft ? iconW : 0);
        out.sub = QRectF(left, subTop, w, h2);
    }
    return out;
}

void paintCell(QPainter& p, const Cell& cell, const QRect& box, bool atLeft, Qt::LayoutDirection listDir)
{
    // The whole box goes to the pill, without layoutCell and before the painter's state is saved.
    if (cell.kind == Cell::Kind::Pill) {
        Pill::paint(p, box, cell.text, cell.color, atLeft ? Qt::AlignLeft : Qt::AlignRight, pillFont());
        return;
    }
    const CellLayout l = layoutCell(cell, box, atLeft, listDir);
    // The painter belongs to the caller, so the hints, font and pen set below are undone at the
    // end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (cell.icon)
        paintIcon(p, *cell.icon, l.icon, cell.iconColor.isValid() ? cell.iconColor : color::muted);
    drawText(p, l.text, l.shownText, textFont(cell), cell.color, cell.direction());
    // The strong part follows the direction of its own shown text, which may differ from that of
    // the main text beside it.
    drawText(p, l.strong, l.shownStrong, strongFont(cell), cell.color, dirOf(l.shownStrong));
    if (!cell.pill.isEmpty())
        Pill::paint(p, l.pill.toAlignedRect(), cell.pill, cell.pillColor.isValid() ? cell.pillColor : color::muted,
            Qt::AlignHCenter, pillFont());
    drawText(p, l.sub, l.shownSub, subFont(), cell.subColor.isValid() ? cell.subColor : color::faint, dirOf(l.shownSub));
    p.restore();
}

namespace {

// A cell with more than plain text, painted as the lists paint it.
class CellView : public QWidget
{
public:
    CellView(const Cell& cell, QWidget* parent)
        : QWidget(parent)
        , m_cell(cell)
    {
        setObjectName(QStringLiteral("deskCellView"));
        // The text is painted, not held by a label, so a screen reader needs it given as a name.
        setAccessibleName(cell.text + (cell.strong.isEmpty() ? QString() : QStringLiteral("  ") + cell.strong));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Lays the cell out against the right edge of a box far too wide to cut anything, then
        // measures back from that edge to the leftmost part. If that part starts at 99850.4, the
        // width is 149.6, rounded up to 150, plus 2 of slack.
        const CellLayout l = layoutCell(m_cell, QRect(0, 0, 100000, cellHeight(m_cell)), false, layoutDirection());
        // A part the cell lacks has a null rectangle at 0, which would win the minimum; 1e9 takes
        // it out of the running.
        const qreal left = std::min({ l.icon.isNull() ? 1e9 : l.icon.left(), l.text.left(),
                                      l.strong.isNull() ? 1e9 : l.strong.left(), l.pill.isNull() ? 1e9 : l.pill.left(),
                                      l.sub.isNull() ? 1e9 : l.sub.left() });
        return QSize(qCeil(100000 - left) + 2, cellHeight(m_cell));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintCell(p, m_cell, rect(), layoutDirection() == Qt::LeftToRight, layoutDirection());
    }

private:
    Cell m_cell;
};

} // namespace

// Picks the simplest widget that can show the cell: a Pill, a styled label for bare text, or a
// CellView that shares the lists' layout and painting. With no parent given, the caller has to own
// the result.
QWidget* cellWidget(const Cell& cell, QWidget* parent)
{
    if (cell.kind == Cell::Kind::Pill)
        return new Pill(cell.text, cell.color, parent);
    if (cell.strong.isEmpty() && cell.sub.isEmpty() && !cell.icon && cell.pill.isEmpty()) {
        auto* l = styledLabel(cell.text, ts(cell.size, cell.color, std::nullopt, cell.bold ? QFont::DemiBold : QFont::Normal), parent);
        l->setLayoutDirection(cell.direction());
        return l;
    }
    return new CellView(cell, parent);
}

} // namespace desk
