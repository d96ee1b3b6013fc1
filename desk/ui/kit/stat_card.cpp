#include "desk/ui/kit/stat_card.h"

#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace desk {

FitLabel::FitLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FitLabel::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

QSize FitLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(m_text), fm.height());
}

QSize FitLabel::minimumSizeHint() const { return QSize(20, QFontMetrics(font()).height()); }

void FitLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QFont f = font();
    const qreal full = QFontMetricsF(f).horizontalAdvance(m_text);
    if (full > width() && full > 0) {
        // Shrink rather than cut a figure; below 60 % an ellipsis is kinder.
        const int px = qMax(qRound(f.pixelSize() * 0.6), int(f.pixelSize() * width() / full));
        f.setPixelSize(qMax(1, px));
    }
    p.setFont(f);
    p.setPen(m_color);
    const QFontMetrics fm(f);
    QTextOption opt(Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    opt.setTextDirection(dirOf(m_text));
    opt.setWrapMode(QTextOption::NoWrap);
    const bool fits = fm.horizontalAdvance(m_text) <= width();
    p.drawText(QRectF(rect()), fits ? m_text : fm.elidedText(m_text, Qt::ElideRight, width()), opt);
}

StatCard::StatCard(Options options, QWidget* parent)
    : QFrame(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("deskStatCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* square = new QLabel(this);
    square->setObjectName(QStringLiteral("statIcon"));
    square->setFixedSize(34, 34);
    square->setAlignment(Qt::AlignCenter);
    square->setPixmap(iconPixmap(m_options.icon, color::muted, 18));
    top->addWidget(square, 0, Qt::AlignVCenter);
    auto* title = styledLabel(m_options.title, ts(13.5, color::muted), this);
    title->setMinimumWidth(0);
    top->addWidget(title, 1, Qt::AlignVCenter);
    col->addLayout(top);

    const QColor valueColor = m_options.color == color::accent ? color::ink : m_options.color;
    m_value = new FitLabel(m_options.value, ts(21, valueColor, std::nullopt, QFont::DemiBold).font, valueColor, this);
    col->addWidget(m_value);
    m_note = styledLabel(m_options.note, ts(12, color::faint), this);
    m_note->setVisible(!m_options.note.isEmpty());
    col->addWidget(m_note);
    col->addStretch(1);

    if (m_options.onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    restyle(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatCard::restyle(bool hover)
{
    // Selected by class, so that screens may name their cards for tests.
    setStyleSheet(QStringLiteral("desk--StatCard { background: %1; border: 1px solid %2; border-radius: 10px; }"
                                 " desk--StatCard:focus { border: 1px solid %4; }"
                                 " QLabel#statIcon { background: %3; border-radius: 8px; }")
                      .arg(hover ? color::side.name() : color::white.name(), color::line.name(),
                          color::hover.name(), color::accent.name()));
}

void StatCard::setValue(const QString& value) { m_value->setText(value); }

QString StatCard::value() const { return m_value->text(); }

QColor StatCard::color() const { return m_options.color; }

void StatCard::setNote(const QString& note)
{
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

void StatCard::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_options.onTap && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        m_options.onTap();
    QFrame::mouseReleaseEvent(e);
}

void StatCard::keyPressEvent(QKeyEvent* e)
{
    if (m_options.onTap && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        m_options.onTap();
        return;
    }
    QFrame::keyPressEvent(e);
}

void StatCard::enterEvent(QEnterEvent* e)
{
    if (m_options.onTap)
        restyle(true);
    QFrame::enterEvent(e);
}

void StatCard::leaveEvent(QEvent* e)
{
    if (m_options.onTap)
        restyle(false);
    QFrame::leaveEvent(e);
}

} // namespace desk
