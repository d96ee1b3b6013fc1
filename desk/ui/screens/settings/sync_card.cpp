#include "desk/ui/screens/settings/sync_card.h"

#include "desk/core/util/util.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>

namespace desk {

namespace {

const QColor kHoverTint(0xF0, 0xF0, 0xEE);

} // namespace

SyncCard::View SyncCard::viewOf(SyncState state, const QString& syncError, qint64 pending, const QDateTime& lastSync)
{
    View v;
    switch (state) {
    case SyncState::idle:
        v.dot = QColor(0x0F, 0x9D, 0x7A);
        v.status = QStringLiteral("متزامن");
        break;
    case SyncState::syncing:
        v.dot = QColor(0x1E, 0x54, 0xE6);
        v.status = QStringLiteral("جارٍ المزامنة…");
        break;
    case SyncState::offline:
        v.dot = QColor(0xD9, 0xA4, 0x00);
        v.status = QStringLiteral("يعمل بدون إنترنت");
        break;
    case SyncState::error:
        v.dot = QColor(0xE0, 0x3E, 0x3E);
        v.status = QStringLiteral("تعذّرت المزامنة");
        break;
    }
    if (pending > 0)
        v.detail = QString::number(pending) + QStringLiteral(" تغيير بانتظار الإرسال");
    else if (!lastSync.isValid())
        v.detail = QStringLiteral("لم تتم مزامنة بعد");
    else
        v.detail = QStringLiteral("آخر مزامنة ") + timeFmt(lastSync);
    v.hint = syncError.isEmpty() ? QStringLiteral("اضغط للمزامنة الآن") : syncError;
    return v;
}

SyncCard::SyncCard(Desk& desk, QWidget* parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setObjectName(QStringLiteral("_SyncCard"));
    setFixedHeight(46);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Reachable with Tab; Enter or Space syncs like a click.
    setFocusPolicy(Qt::TabFocus);
    connect(&m_desk, &Desk::changed, this, &SyncCard::refresh);
    refresh();
}

void SyncCard::refresh()
{
    m_view = viewOf(m_desk.syncState(), m_desk.syncError(), m_desk.pending(), m_desk.lastSync());
    setToolTip(m_view.hint);
    setAccessibleName(m_view.status);
    setAccessibleDescription(m_view.detail);
    update();
}

void SyncCard::syncNow()
{
    // The session reports the outcome through its state, which this card shows.
    auto task = m_desk.syncNow();
    Q_UNUSED(task);
}

void SyncCard::enterEvent(QEnterEvent*)
{
    m_hover = true;
    update();
}

void SyncCard::leaveEvent(QEvent*)
{
    m_hover = false;
    update();
}

void SyncCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        syncNow();
}

void SyncCard::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        syncNow();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SyncCard::focusInEvent(QFocusEvent* event)
{
    // Only a focus reached with the keyboard is shown; a window's first focus is not a choice.
    m_keyFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void SyncCard::focusOutEvent(QFocusEvent* event)
{
    m_keyFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

void SyncCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF tile = QRectF(rect()).adjusted(8, 2, -8, -2);
    if (m_hover || m_keyFocus) {
        p.setPen(Qt::NoPen);
        p.setBrush(kHoverTint);
        p.drawRoundedRect(tile, 6, 6);
    }

    const bool rtl = isRightToLeft();
    const qreal lineH = tile.height() / 2.0;
    const QRectF statusBox(tile.left(), tile.top() + 2, tile.width(), lineH - 1);
    const QRectF detailBox(tile.left(), tile.top() + lineH - 1, tile.width(), lineH - 1);

    // The dot sits in the icon column of the entries above, level with the status line.
    const qreal dot = 8;
    const qreal dotX = rtl ? tile.right() - 10 - 9 - dot / 2 : tile.left() + 10 + 9 - dot / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(m_view.dot);
    p.drawEllipse(QRectF(dotX, statusBox.center().y() - dot / 2, dot, dot));

    const qreal textStart = 10 + 18 + 10;
    const auto textBox = [&](const QRectF& line) {
        return rtl ? line.adjusted(10, 0, -textStart, 0) : line.adjusted(textStart, 0, -10, 0);
    };
    const auto draw = [&](const QRectF& box, const QString& text, const TextStyle& style) {
        p.setFont(style.font);
        p.setPen(style.color);
        const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, int(box.width()));
        QTextOption option(Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft));
        option.setTextDirection(dirOf(text));
        option.setWrapMode(QTextOption::NoWrap);
        p.drawText(box, shown, option);
    };
    draw(textBox(statusBox), m_view.status, ts(13, color::ink, std::nullopt, QFont::DemiBold));
    draw(textBox(detailBox), m_view.detail, ts(12, color::muted));
}

} // namespace desk
