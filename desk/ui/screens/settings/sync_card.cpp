#include "desk/ui/screens/settings/sync_card.h"

#include "desk/core/util/util.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QCoreApplication>

namespace desk {

SyncCard::View SyncCard::viewOf(SyncState state, const QString& syncError, qint64 pending, const QDateTime& lastSync)
{
    View v;
    switch (state) {
    case SyncState::idle:
        v.dot = color::online;
        v.status = QStringLiteral("متزامن");
        break;
    case SyncState::syncing:
        v.dot = color::accent;
        v.status = QStringLiteral("جارٍ المزامنة…");
        break;
    case SyncState::offline:
        v.dot = color::pending;
        v.status = QStringLiteral("يعمل بدون إنترنت");
        break;
    case SyncState::error:
        v.dot = color::badge;
        v.status = QStringLiteral("تعذّرت المزامنة");
        break;
    }
    if (pending > 0)
        v.detail = QCoreApplication::translate("desk", "%n تغيير بانتظار الإرسال", nullptr, int(pending));
    else if (!lastSync.isValid())
        v.detail = QStringLiteral("لم تتم مزامنة بعد");
    else
        v.detail = QStringLiteral("آخر مزامنة ") + timeFmt(lastSync);
    v.hint = syncError.isEmpty() ? QStringLiteral("اضغط للمزامنة الآن") : syncError;
    return v;
}

SyncCard::SyncCard(Desk& desk, QWidget* parent)
    : ClickableRow({ .height = 46, .textSize = 13, .strong = true }, parent)
    , m_desk(desk)
{
    setObjectName(QStringLiteral("_SyncCard"));
    setFixedHeight(46);
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &SyncCard::syncNow);
    connect(&m_desk, &Desk::changed, this, &SyncCard::refresh);
    refresh();
}

void SyncCard::refresh()
{
    m_view = viewOf(m_desk.syncState(), m_desk.syncError(), m_desk.pending(), m_desk.lastSync());
    setToolTip(m_view.hint);
    setAccessibleName(m_view.status);
    setAccessibleDescription(m_view.detail);
    setText(m_view.status);
    setSub(m_view.detail);
    setDot(m_view.dot);
}

void SyncCard::syncNow()
{
    // The session reports the outcome through its state, which this card shows.
    auto task = m_desk.syncNow();
    Q_UNUSED(task);
}

} // namespace desk
