#include "desk/ui/kit/pill.h"

#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QtMath>

namespace desk {

namespace {
constexpr int kPadX = 9;
constexpr int kHeight = 22;

QFont pillFont() { return ts(12, color::ink, std::nullopt, QFont::DemiBold).font; }
}

Pill::Pill(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(pillFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

void Pill::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize Pill::measure(const QString& text, const QFont& font)
{
    // A little slack: shaped Arabic can need a pixel more than its advance.
    return QSize(qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 2 * kPadX + 2, kHeight);
}

QSize Pill::sizeHint() const { return measure(m_text, font()); }

void Pill::paint(QPainter& p, const QRect& rect, const QString& text, const QColor& color, Qt::Alignment align,
    const QFont& font)
{
    QSize size = measure(text, font);
    size.setWidth(qMin(size.width(), rect.width()));
    QRect r(QPoint(0, 0), size);
    const int y = rect.top() + (rect.height() - size.height()) / 2;
    if (align & Qt::AlignLeft)
        r.moveTopLeft(QPoint(rect.left(), y));
    else if (align & Qt::AlignHCenter)
        r.moveTopLeft(QPoint(rect.left() + (rect.width() - size.width()) / 2, y));
    else
        r.moveTopLeft(QPoint(rect.right() - size.width() + 1, y));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint(color, 0.10));
    p.drawRoundedRect(QRectF(r), r.height() / 2.0, r.height() / 2.0);
    p.setFont(font);
    p.setPen(color);
    const QRect inner = r.adjusted(kPadX - 1, 0, -kPadX + 1, 0);
    QTextOption opt(Qt::AlignCenter);
    opt.setTextDirection(dirOf(text));
    opt.setWrapMode(QTextOption::NoWrap);
    const bool fits = size.width() >= measure(text, font).width();
    p.drawText(QRectF(inner), fits ? text : QFontMetrics(font).elidedText(text, Qt::ElideRight, inner.width()), opt);
    p.restore();
}

void Pill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, rect(), m_text, m_color, Qt::AlignHCenter, font());
}

KeyHint::KeyHint(const QString& keyName, const QString& caption, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* cap = styledLabel(keyName, ts(11.5, color::muted, std::nullopt, QFont::DemiBold), this);
    cap->setObjectName(QStringLiteral("keyCap"));
    cap->setAlignment(Qt::AlignCenter);
    cap->setLayoutDirection(Qt::LeftToRight);
    cap->setStyleSheet(QStringLiteral("QLabel#keyCap { background: %2; border: 1px solid %1; border-bottom: 2px solid %1;"
                                      " border-radius: 5px; padding: 1px 6px; }")
                           .arg(color::border.name(), color::white.name()));
    row->addWidget(cap);
    row->addWidget(styledLabel(caption, ts(13, color::muted), this));
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace desk
