#include "desk/ui/kit/states.h"

#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace desk {

EmptyState::EmptyState(Options options, QWidget* parent)
    : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 32, 24, 32);
    col->setSpacing(0);
    col->addStretch(1);

    auto* square = new QLabel(this);
    square->setObjectName(QStringLiteral("emptyIcon"));
    square->setFixedSize(56, 56);
    square->setAlignment(Qt::AlignCenter);
    square->setPixmap(iconPixmap(options.icon, color::muted, 26));
    square->setStyleSheet(QStringLiteral("QLabel#emptyIcon { background: %1; border: 1px solid %2; border-radius: 14px; }")
                              .arg(color::side.name(), color::line.name()));
    col->addWidget(square, 0, Qt::AlignHCenter);
    col->addSpacing(14);

    m_title = styledLabel(options.title, ts(16, color::ink, std::nullopt, QFont::DemiBold), this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    col->addWidget(m_title);

    if (!options.message.isEmpty()) {
        col->addSpacing(6);
        m_message = styledLabel(options.message, ts(14, color::muted), this, true);
        m_message->setAlignment(Qt::AlignCenter);
        col->addWidget(m_message);
    }
    if (options.action) {
        col->addSpacing(16);
        options.action->setParent(this);
        col->addWidget(options.action, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);
}

QString EmptyState::title() const { return m_title->text(); }
QString EmptyState::message() const { return m_message ? m_message->text() : QString(); }

ErrorBox::ErrorBox(const QString& message, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("deskErrorBox"));
    setStyleSheet(QStringLiteral("QFrame#deskErrorBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(tint(color::danger, 0.07).name(), tint(color::danger, 0.22).name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(iconPixmap(Icon::Error, color::danger, 18));
    icon->setFixedSize(18, 18);
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text = styledLabel(message, ts(13.5, color::danger, std::nullopt, QFont::Medium), this, true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void ErrorBox::setMessage(const QString& message) { m_text->setText(message); }
QString ErrorBox::message() const { return m_text->text(); }

Spinner::Spinner(int size, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_color(color)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Spinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void Spinner::showEvent(QShowEvent*)
{
    if (!m_timer)
        m_timer = startTimer(16);
}

void Spinner::hideEvent(QHideEvent*)
{
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

void Spinner::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != m_timer)
        return;
    m_angle = (m_angle + 8) % 360;
    update();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = qMax(2.0, m_size / 9.0);
    const QRectF r = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = m_color;
    track.setAlphaF(0.18);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    p.setPen(QPen(m_color, w, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

} // namespace desk
