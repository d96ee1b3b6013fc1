#include "pharmacy/ui/screens/pos/choice_chip.h"

#include "desk/ui/theme/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace pharmacy {

namespace {
constexpr int kHeight = 28;
constexpr int kPadding = 11;

QFont chipFont(bool checked) { return desk::ts(13, desk::color::ink, std::nullopt, checked ? QFont::DemiBold : QFont::Normal).font; }
}

ChoiceChip::ChoiceChip(const QString& text, const QString& value, QWidget* parent)
    : QAbstractButton(parent)
    , m_value(value)
{
    setObjectName(QStringLiteral("choiceChip"));
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
}

QSize ChoiceChip::sizeHint() const
{
    const qreal w = QFontMetricsF(chipFont(true)).horizontalAdvance(text());
    return QSize(qCeil(w) + 2 * kPadding, kHeight);
}

void ChoiceChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    const QColor fill = on ? desk::tint(desk::color::accent, 0.08) : (m_hover || isDown() ? desk::color::side : desk::color::white);
    p.fillPath(path, fill);
    p.setPen(QPen(on ? desk::color::accent : desk::color::border, 1));
    p.drawPath(path);
    p.setFont(chipFont(on));
    p.setPen(on ? desk::color::accent : desk::color::soft);
    p.drawText(rect(), Qt::AlignCenter, text());
}

void ChoiceChip::enterEvent(QEnterEvent* e)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void ChoiceChip::leaveEvent(QEvent* e)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

} // namespace pharmacy
