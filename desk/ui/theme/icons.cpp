/*
 * Draws the line icons and the wordmark with vector paths instead of image files. An icon's
 * outline is built on a 24-unit grid as two paths, one to be stroked and one to be filled, and
 * paintIcon scales and centres that grid into a target rectangle in a single colour. The pixmap
 * and icon builders go through paintIcon, so a change to the grid or the pen shows up in all of
 * them. The wordmark is drawn apart from this, sized from its height and the measured text. No
 * state is kept between calls.
 */
#include "desk/ui/theme/icons.h"

#include "desk/ui/theme/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace desk {

namespace {

void circle(QPainterPath& path, qreal cx, qreal cy, qreal r) { path.addEllipse(QPointF(cx, cy), r, r); }

// Starts a subpath of its own, so the stroke is not joined to whatever was added to the path
// before it.
void line(QPainterPath& path, qreal x1, qreal y1, qreal x2, qreal y2)
{
    path.moveTo(x1, y1);
    path.lineTo(x2, y2);
}

// Adds one polyline as a new subpath; an empty list adds no points. With `closed` the last point
// is tied back to the first by closeSubpath, which gives that corner a join like the others
// instead of two loose line ends.
void poly(QPainterPath& path, std::initializer_list<QPointF> pts, bool closed = false)
{
    bool first = true;
    for (const QPointF& pt : pts) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    if (closed)
        path.closeSubpath();
}

void rrect(QPainterPath& path, qreal x, qreal y, qreal w, qreal h, qreal r) { path.addRoundedRect(QRectF(x, y, w, h), r, r); }

// A cloud outline; `open` leaves a gap in its bottom for an arrow.
void cloud(QPainterPath& path, bool open)
{
    // Both variants run clockwise from the bottom edge and come back to x = 17.5. When open, the
    // outline starts at x = 9 and the last line stops at x = 15, so the bottom has a gap 6 units
    // wide centred on x = 12. When closed, it starts where the last curve ends, so no extra line
    // is needed.
    path.moveTo(open ? 9 : 17.5, 18.5);
    path.lineTo(7, 18.5);
    path.cubicTo(4.3, 18.5, 2.5, 16.5, 2.5, 14.2);
    path.cubicTo(2.5, 11.8, 4.4, 10, 6.6, 10);
    path.cubicTo(7.4, 7, 9.6, 5, 12.5, 5);
    path.cubicTo(16, 5, 18.5, 7.6, 18.7, 10.8);
    path.cubicTo(20.4, 11.2, 21.5, 12.7, 21.5, 14.6);
    path.cubicTo(21.5, 16.8, 19.8, 18.5, 17.5, 18.5);
    if (open)
        path.lineTo(15, 18.5);
}

// Strokes on the 24-unit grid; `dots` are small filled circles (the dot of "!" or "i").
struct Shape
{
    // Drawn with the pen only, so open and closed outlines alike stay hollow.
    QPainterPath stroke;
    // Drawn with the brush only; it stays empty for icons without solid parts, and paintIcon then
    // skips it.
    QPainterPath fill;
};

// Builds the paths afresh on each call, in grid units with y growing downwards. Coordinates should
// stay far enough inside 0 to 24 to leave room for half the pen width, 0.9 units, or the stroke
// reaches past the icon's square. There is no default case: a value without a case returns an
// empty shape and paints nothing.
Shape shapeOf(Icon icon)
{
    Shape s;
    QPainterPath& p = s.stroke;
    switch (icon) {
    case Icon::Check:
        poly(p, { { 5, 12.5 }, { 10, 17.5 }, { 19.5, 7 } });
        break;
    case Icon::CheckCircle:
        circle(p, 12, 12, 9);
        poly(p, { { 8, 12.3 }, { 11, 15.2 }, { 16.2, 9.3 } });
        break;
    case Icon::Error:
        circle(p, 12, 12, 9);
        line(p, 12, 7.5, 12, 13);
        circle(s.fill, 12, 16.3, 1.15);
        break;
    case Icon::Warning:
        poly(p, { { 12, 3.5 }, { 21.5, 20 }, { 2.5, 20 } }, true);
        line(p, 12, 9.5, 12, 14);
        circle(s.fill, 12, 17, 1.1);
        break;
    case Icon::Info:
        circle(p, 12, 12, 9);
        line(p, 12, 11, 12, 16.5);
        circle(s.fill, 12, 7.8, 1.15);
        break;
    case Icon::Search:
        circle(p, 10.5, 10.5, 6.5);
        line(p, 15.3, 15.3, 20.5, 20.5);
        break;
    case Icon::Close:
        line(p, 6, 6, 18, 18);
        line(p, 18, 6, 6, 18);
        break;
    case Icon::Plus:
        line(p, 12, 5, 12, 19);
        line(p, 5, 12, 19, 12);
        break;
    case Icon::Minus:
        line(p, 5, 12, 19, 12);
        break;
    case Icon::Back:
        line(p, 5, 12, 19, 12);
        poly(p, { { 13, 6 }, { 19, 12 }, { 13, 18 } });
        break;
    case Icon::ChevronDown:
        poly(p, { { 6, 9 }, { 12, 15 }, { 18, 9 } });
        break;
    case Icon::ChevronLeft:
        poly(p, { { 15, 6 }, { 9, 12 }, { 15, 18 } });
        break;
    case Icon::ChevronRight:
        poly(p, { { 9, 6 }, { 15, 12 }, { 9, 18 } });
        break;
    case Icon::ArrowIn:
        line(p, 17, 4, 8, 13);
        poly(p, { { 8, 7.5 }, { 8, 13 }, { 13.5, 13 } });
        poly(p, { { 4, 15 }, { 4, 20 }, { 20, 20 }, { 20, 15 } });
        break;
    case Icon::ArrowOut:
        line(p, 8, 13, 17, 4);
        poly(p, { { 11.5, 4 }, { 17, 4 }, { 17, 9.5 } });
        poly(p, { { 4, 15 }, { 4, 20 }, { 20, 20 }, { 20, 15 } });
        break;
    case Icon::Home:
        poly(p, { { 3.5, 11 }, { 12, 4 }, { 20.5, 11 } });
        poly(p, { { 6, 9.5 }, { 6, 20 }, { 18, 20 }, { 18, 9.5 } });
        poly(p, { { 10, 20 }, { 10, 14.5 }, { 14, 14.5 }, { 14, 20 } });
        break;
    case Icon::Cart:
        poly(p, { { 3, 4 }, { 5.5, 4 }, { 8, 15.5 }, { 18, 15.5 }, { 20.5, 8 }, { 6.5, 8 } });
        circle(p, 9, 19.5, 1.3);
        circle(p, 17, 19.5, 1.3);
        break;
    case Icon::Box:
        poly(p, { { 12, 3 }, { 20, 7 }, { 20, 17 }, { 12, 21 }, { 4, 17 }, { 4, 7 } }, true);
        poly(p, { { 4, 7 }, { 12, 11 }, { 20, 7 } });
        line(p, 12, 11, 12, 21);
        line(p, 8, 5, 16, 9);
        break;
    case Icon::Pill: {
        // The capsule is laid out upright around the origin so that it can be turned about its own
        // middle. The corner radius 3.8 is half the width 7.6, which makes both ends full half
        // circles.
        QPainterPath cap;
        cap.addRoundedRect(QRectF(-3.8, -9, 7.6, 18), 3.8, 3.8);
        cap.moveTo(-3.8, 0);
        cap.lineTo(3.8, 0);
        // Qt applies the last added step first: points are rotated by 45 degrees and then moved to
        // the grid centre. The capsule's top (0, -9) lands near (18.4, 5.6). With the two calls
        // swapped, the offset itself would be rotated and the pill would leave the centre.
        QTransform t;
        t.translate(12, 12);
        t.rotate(45);
        p.addPath(t.map(cap));
        break;
    }
    case Icon::Pharmacy:
        rrect(p, 3.5, 3.5, 17, 17, 4);
        poly(p, { { 10, 7.5 }, { 14, 7.5 }, { 14, 10 }, { 16.5, 10 }, { 16.5, 14 }, { 14, 14 }, { 14, 16.5 },
                    { 10, 16.5 }, { 10, 14 }, { 7.5, 14 }, { 7.5, 10 }, { 10, 10 } },
            true);
        break;
    case Icon::Truck:
        poly(p, { { 14, 16.5 }, { 14, 6 }, { 2.5, 6 }, { 2.5, 16.5 }, { 4.5, 16.5 } });
        poly(p, { { 14, 9.5 }, { 18, 9.5 }, { 21.5, 13 }, { 21.5, 16.5 }, { 19.5, 16.5 } });
        line(p, 9.5, 16.5, 14.5, 16.5);
        circle(p, 7, 17, 2);
        circle(p, 17, 17, 2);
        break;
    case Icon::Users:
        circle(p, 9, 8, 3.5);
        p.moveTo(2.5, 20);
        p.cubicTo(2.5, 15.5, 5.5, 13.5, 9, 13.5);
        p.cubicTo(12.5, 13.5, 15.5, 15.5, 15.5, 20);
        p.moveTo(15.5, 4.7);
        p.cubicTo(18, 5.2, 18.8, 9.8, 15.5, 11.2);
        p.moveTo(17.5, 14);
        p.cubicTo(20, 14.8, 21.5, 16.8, 21.5, 20);
        break;
    case Icon::User:
        circle(p, 12, 8, 4);
        p.moveTo(4.5, 20.5);
        p.cubicTo(4.5, 16, 8, 14, 12, 14);
        p.cubicTo(16, 14, 19.5, 16, 19.5, 20.5);
        break;
    case Icon::Chart:
        poly(p, { { 3.5, 3.5 }, { 3.5, 20.5 }, { 20.5, 20.5 } });
        line(p, 8, 16.5, 8, 12);
        line(p, 12.5, 16.5, 12.5, 7.5);
        line(p, 17, 16.5, 17, 10);
        break;
    case Icon::Wallet:
        rrect(p, 3, 6, 18, 14, 3);
        poly(p, { { 5, 6 }, { 15.5, 3.5 }, { 16.5, 6 } });
        rrect(p, 14.5, 11, 6.5, 4, 1.5);
        break;
    case Icon::Receipt:
        poly(p, { { 5, 3 }, { 19, 3 }, { 19, 21 }, { 16.7, 19.5 }, { 14.3, 21 }, { 12, 19.5 }, { 9.7, 21 },
                    { 7.3, 19.5 }, { 5, 21 } },
            true);
        line(p, 8.5, 8, 15.5, 8);
        line(p, 8.5, 11.5, 15.5, 11.5);
        line(p, 8.5, 15, 12.5, 15);
        break;
    case Icon::Bell:
        p.moveTo(6, 16.5);
        p.lineTo(6, 10.5);
        p.cubicTo(6, 7, 8.7, 4.5, 12, 4.5);
        p.cubicTo(15.3, 4.5, 18, 7, 18, 10.5);
        p.lineTo(18, 16.5);
        p.lineTo(19.5, 18);
        p.lineTo(4.5, 18);
        p.closeSubpath();
        p.moveTo(10, 20.5);
        p.cubicTo(10.5, 21.5, 13.5, 21.5, 14, 20.5);
        break;
    case Icon::Update:
        line(p, 12, 3.5, 12, 15);
        poly(p, { { 7, 10 }, { 12, 15 }, { 17, 10 } });
        poly(p, { { 4, 15.5 }, { 4, 20 }, { 20, 20 }, { 20, 15.5 } });
        break;
    case Icon::Sync:
        // Qt measures arc angles in degrees, anticlockwise from three o'clock. The arcs cover 20
        // to 170 and 200 to 350, leaving two gaps of 30 degrees, and each arrow head has its tip
        // close to the end of its arc. arcMoveTo is needed before arcTo, which would otherwise
        // draw a line from the current point to the arc's start.
        p.arcMoveTo(QRectF(4, 4, 16, 16), 20);
        p.arcTo(QRectF(4, 4, 16, 16), 20, 150);
        poly(p, { { 4.2, 6.2 }, { 4.6, 10.7 }, { 9, 10 } });
        p.arcMoveTo(QRectF(4, 4, 16, 16), 200);
        p.arcTo(QRectF(4, 4, 16, 16), 200, 150);
        poly(p, { { 19.8, 17.8 }, { 19.4, 13.3 }, { 15, 14 } });
        break;
    case Icon::Lock:
        rrect(p, 4.5, 10.5, 15, 10, 2.5);
        p.moveTo(8, 10.5);
        p.lineTo(8, 7.5);
        // The curve does not reach its control points: its top is at y = (7.5 + 3 * 2.5 + 3 * 2.5
        // + 7.5) / 8 = 3.75.
        p.cubicTo(8, 2.5, 16, 2.5, 16, 7.5);
        p.lineTo(16, 10.5);
        line(p, 12, 14.5, 12, 16.5);
        break;
    case Icon::Settings:
        line(p, 4, 7, 20, 7);
        line(p, 4, 12, 20, 12);
        line(p, 4, 17, 20, 17);
        circle(s.fill, 15, 7, 2.4);
        circle(s.fill, 9, 12, 2.4);
        circle(s.fill, 13, 17, 2.4);
        break;
    case Icon::Printer:
        poly(p, { { 7, 9 }, { 7, 3.5 }, { 17, 3.5 }, { 17, 9 } });
        poly(p, { { 7, 17.5 }, { 4, 17.5 }, { 4, 9 }, { 20, 9 }, { 20, 17.5 }, { 17, 17.5 } });
        rrect(p, 7, 14, 10, 6.5, 0.5);
        break;
    case Icon::Trash:
        line(p, 4, 6.5, 20, 6.5);
        poly(p, { { 9, 6.5 }, { 9, 4 }, { 15, 4 }, { 15, 6.5 } });
        poly(p, { { 6, 6.5 }, { 7, 20.5 }, { 17, 20.5 }, { 18, 6.5 } });
        line(p, 10, 10.5, 10, 16.5);
        line(p, 14, 10.5, 14, 16.5);
        break;
    case Icon::Edit:
        poly(p, { { 4, 20 }, { 4.5, 16 }, { 16, 4.5 }, { 19.5, 8 }, { 8, 19.5 } }, true);
        line(p, 13.5, 7, 17, 10.5);
        break;
    case Icon::Calendar:
        rrect(p, 3.5, 5, 17, 15.5, 2.5);
        line(p, 3.5, 10, 20.5, 10);
        line(p, 8, 3, 8, 7);
        line(p, 16, 3, 16, 7);
        break;
    case Icon::Phone:
        p.moveTo(5, 4);
        p.lineTo(9, 4);
        p.lineTo(10.5, 8.5);
        p.lineTo(8.3, 10);
        p.cubicTo(9.4, 12.5, 11.5, 14.6, 14, 15.7);
        p.lineTo(15.5, 13.5);
        p.lineTo(20, 15);
        p.lineTo(20, 19);
        p.cubicTo(20, 20, 19, 20.5, 18, 20.5);
        p.cubicTo(10.5, 20, 4, 13.5, 3.5, 6);
        p.cubicTo(3.5, 5, 4, 4, 5, 4);
        break;
    case Icon::Globe:
        circle(p, 12, 12, 9);
        line(p, 3, 12, 21, 12);
        p.addEllipse(QPointF(12, 12), 4, 9);
        break;
    case Icon::Shield:
        p.moveTo(12, 3);
        p.lineTo(19.5, 6);
        p.lineTo(19.5, 11.5);
        p.cubicTo(19.5, 16, 16.5, 19.5, 12, 21);
        p.cubicTo(7.5, 19.5, 4.5, 16, 4.5, 11.5);
        p.lineTo(4.5, 6);
        p.closeSubpath();
        poly(p, { { 8.8, 12 }, { 11.2, 14.4 }, { 15.5, 9.8 } });
        break;
    case Icon::Store:
        poly(p, { { 3.5, 9 }, { 5, 4 }, { 19, 4 }, { 20.5, 9 } }, true);
        poly(p, { { 5, 9 }, { 5, 20 }, { 19, 20 }, { 19, 9 } });
        poly(p, { { 10, 20 }, { 10, 14 }, { 14, 14 }, { 14, 20 } });
        break;
    case Icon::Cash:
        rrect(p, 2.5, 6, 19, 12, 2);
        circle(p, 12, 12, 2.8);
        // A line only 0.1 long; the round caps of the pen turn it into a dot about as wide as the
        // stroke.
        line(p, 6, 9.5, 6, 9.6);
        line(p, 18, 14.4, 18, 14.5);
        break;
    case Icon::Clock:
        circle(p, 12, 12, 9);
        poly(p, { { 12, 7 }, { 12, 12 }, { 15.5, 14 } });
        break;
    case Icon::Barcode:
        // One pen draws all bars at the same thickness, so the irregular look comes only from the
        // uneven spacing.
        for (const qreal x : { 4.0, 7.0, 9.0, 12.5, 15.0, 17.0, 20.0 })
            line(p, x, 5, x, 19);
        break;
    case Icon::Logout:
        poly(p, { { 10, 4 }, { 5, 4 }, { 5, 20 }, { 10, 20 } });
        line(p, 9.5, 12, 20, 12);
        poly(p, { { 16, 8 }, { 20, 12 }, { 16, 16 } });
        break;
    case Icon::Till:
        rrect(p, 3.5, 13.5, 17, 7, 1.5);
        poly(p, { { 5.5, 13.5 }, { 6.5, 8.5 }, { 17.5, 8.5 }, { 18.5, 13.5 } });
        rrect(p, 8.5, 3.5, 7, 5, 1);
        line(p, 9.5, 17, 14.5, 17);
        break;
    case Icon::CloudDownload:
        // The arrow shaft at x = 12 and its head, 9 to 15 wide, pass through the gap that the open
        // cloud leaves.
        cloud(p, true);
        line(p, 12, 11, 12, 20.5);
        poly(p, { { 9, 17.5 }, { 12, 20.5 }, { 15, 17.5 } });
        break;
    case Icon::CloudSync:
        cloud(p, false);
        poly(p, { { 9, 13.6 }, { 11.2, 15.7 }, { 15, 11.8 } });
        break;
    case Icon::Chat: {
        const QRectF round(3.5, 3, 17, 17);
        // The arc runs 330 degrees from 240 to 570, the same as 210, and so leaves 30 degrees free
        // at the lower left. The line to (3.3, 20.7) and the closing edge turn that opening into
        // the bubble's tail.
        p.arcMoveTo(round, 240);
        p.arcTo(round, 240, 330);
        p.lineTo(3.3, 20.7);
        p.closeSubpath();
        break;
    }
    case Icon::WifiOff:
        for (const qreal r : { 3.5, 7.0, 10.5 }) {
            // The arcs share the centre (12, 19), where the dot sits. Each spans 45 to 135
            // degrees, a quarter circle facing up; the largest reaches y = 19 - 10.5 = 8.5.
            const QRectF arc(12 - r, 19 - r, 2 * r, 2 * r);
            p.arcMoveTo(arc, 45);
            p.arcTo(arc, 45, 90);
        }
        circle(s.fill, 12, 19, 1.2);
        line(p, 4, 4, 20, 20);
        break;
    case Icon::Swap:
        line(p, 4, 8, 19, 8);
        poly(p, { { 15, 4 }, { 19, 8 }, { 15, 12 } });
        line(p, 20, 16, 5, 16);
        poly(p, { { 9, 12 }, { 5, 16 }, { 9, 20 } });
        break;
    case Icon::Eye:
    case Icon::EyeOff:
        p.moveTo(2.5, 12);
        p.cubicTo(5, 7, 8.5, 5, 12, 5);
        p.cubicTo(15.5, 5, 19, 7, 21.5, 12);
        p.cubicTo(19, 17, 15.5, 19, 12, 19);
        p.cubicTo(8.5, 19, 5, 17, 2.5, 12);
        p.closeSubpath();
        circle(p, 12, 12, 3.2);
        // Both eye icons share one outline, so a change to the eye keeps the pair in step; only
        // the slash differs.
        if (icon == Icon::EyeOff)
            line(p, 4, 4, 20, 20);
        break;
    }
    return s;
}

} // namespace

// Fits the icon into `rect` without distortion and leaves the painter's pen, brush, transform and
// hints as the caller had them, through the save and restore pair. An early return added between
// the two would break that.
void paintIcon(QPainter& p, Icon icon, const QRectF& rect, const QColor& color)
{
    const Shape s = shapeOf(icon);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    // The shorter side sets the scale and the spare length is split evenly. For a rect of 40 by
    // 24, k is 1, and the icon moves 8 to the right and 0 down.
    const qreal k = qMin(rect.width(), rect.height()) / 24.0;
    p.translate((rect.width() - 24 * k) / 2, (rect.height() - 24 * k) / 2);
    p.scale(k, k);
    // The width is in grid units because the painter is already scaled: at 20 pixels the stroke is
    // 1.8 * 20 / 24 = 1.5 wide.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // Any brush left by the caller has to go, as drawPath would also fill the area inside open
    // outlines.
    p.setBrush(Qt::NoBrush);
    p.drawPath(s.stroke);
    if (!s.fill.isEmpty()) {
        // With the pen still on, each dot would grow by half the stroke width all round.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(s.fill);
    }
    p.restore();
}

QPixmap iconPixmap(Icon icon, const QColor& color, int size, qreal dpr)
{
    // `size` is in logical pixels, and the buffer is rounded up so that fractional ratios do not
    // cut off an edge: 18 at 1.25 gives 22.5, stored as 23.
    QPixmap pm(qCeil(size * dpr), qCeil(size * dpr));
    // Set before the painter is opened, so that drawing below uses logical units and fills the
    // buffer at any ratio.
    pm.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it must be cleared before anything is painted on it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintIcon(p, icon, QRectF(0, 0, size, size), color);
    return pm;
}

// Gives the icon renderings for ratios 1 and 2 so that Qt can choose the one that suits the
// screen.
QIcon deskIcon(Icon icon, const QColor& color, int size)
{
    QIcon out;
    out.addPixmap(iconPixmap(icon, color, size, 1.0));
    out.addPixmap(iconPixmap(icon, color, size, 2.0));
    // An explicit disabled picture replaces the greyed one Qt would derive from the normal pixmap.
    // The parameter named color does not hide color::faint, since C++ ignores variables when it
    // looks up a name before `::`.
    QIcon::Mode disabled = QIcon::Disabled;
    out.addPixmap(iconPixmap(icon, color::faint, size, 2.0), disabled);
    return out;
}

// Everything is a share of `height`, so the parts keep their proportions. At 40 the text is 31
// pixels, the gap 12.8, and the square's corner radius 10.4.
QPixmap wordmarkPixmap(int height, qreal dpr)
{
    QFont f(QString::fromLatin1(kDisplayFamily));
    f.setPixelSize(qRound(height * 0.78));
    f.setWeight(QFont::Bold);
    const QString word = QStringLiteral("Velmora");
    const QFontMetricsF fm(f);
    const qreal gap = height * 0.32;
    // Square, gap and text side by side, plus 2 units to spare at the right edge. The text is
    // measured, so the pixmap still fits if Qt substitutes another font family.
    const qreal width = height + gap + fm.horizontalAdvance(word) + 2;
    QPixmap pm(qCeil(width * dpr), qCeil(height * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color::accent);
    p.drawRoundedRect(QRectF(0, 0, height, height), height * 0.26, height * 0.26);
    // The mark: a white cross.
    const qreal c = height / 2.0, arm = height * 0.13, len = height * 0.30;
    // Two bars cross at the centre of the square. At a height of 40 each is 24 long and 10.4
    // thick, with its middle at 20.
    p.setBrush(color::white);
    p.drawRoundedRect(QRectF(c - arm, c - len, 2 * arm, 2 * len), arm * 0.5, arm * 0.5);
    p.drawRoundedRect(QRectF(c - len, c - arm, 2 * len, 2 * arm), arm * 0.5, arm * 0.5);
    p.setFont(f);
    // The pen was switched off for the shapes, and text is drawn with the pen, so it must be set
    // again here.
    p.setPen(color::ink);
    // Centres the capital letters on the square: with a height of 40 and capitals 22 high the
    // baseline is at 31, leaving 9 above and 9 below.
    const qreal baseline = (height + fm.capHeight()) / 2.0;
    p.drawText(QPointF(height + gap, baseline), word);
    return pm;
}

} // namespace desk
