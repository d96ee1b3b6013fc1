/*
 * Lists the session's latest sync problems in a panel, one row per entry, with a button that
 * clears them. refresh() takes the front of the log, compares it with what is on show and rebuilds
 * the body only when they differ. Clearing goes through the session, and the panel redraws when
 * the change is announced. The text labels are found again by object name, so that name ties the
 * building code to shownTexts().
 */
#include "desk/ui/screens/settings/sync_log.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/screens/settings/settings_parts.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace desk {

namespace {

const QColor kRenumbered(0x9A, 0x67, 0x00);
const QColor kFailed(0xC4, 0x30, 0x2B);

// The entry's sign: a changed number, a row the server refused, or another failure.
std::pair<Icon, QColor> signOf(const QString& type)
{
    if (type == QLatin1String("renumbered"))
        return { Icon::Swap, kRenumbered };
    if (type == QLatin1String("rejected"))
        return { Icon::Close, kFailed };
    // An unknown or missing type lands here too, so each entry has a sign.
    return { Icon::Error, kFailed };
}

QWidget* entryRow(const QVariantMap& entry, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("syncLogEntry"));
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 4, 0, 4);
    lay->setSpacing(10);
    const auto [icon, colour] = signOf(s(entry.value(QStringLiteral("type"))));
    auto* sign = new QLabel(row);
    sign->setFixedSize(18, 18);
    sign->setPixmap(iconPixmap(icon, colour, 18));
    // Keeps the sign beside the first line when the text wraps.
    lay->addWidget(sign, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* text = styledLabel(s(entry.value(QStringLiteral("text"))), ts(13.5), row, true);
    text->setObjectName(QStringLiteral("syncLogText"));
    texts->addWidget(text);
    auto* at = styledLabel(QString(), ts(12, color::faint), row);
    at->setObjectName(QStringLiteral("syncLogTime"));
    setStartText(at, SyncLog::timeOf(entry.value(QStringLiteral("at"))));
    texts->addWidget(at);
    lay->addLayout(texts, 1);
    return row;
}

} // namespace

SyncLog::SyncLog(Desk& desk, QWidget* parent) : QWidget(parent), m_desk(desk)
{
    setObjectName(QStringLiteral("_SyncLog"));
    m_clear = button(QStringLiteral("مسح"), ButtonKind::Ghost);
    m_clear->setObjectName(QStringLiteral("clearLogButton"));
    m_clear->setStyleSheet(QStringLiteral("QPushButton { min-height: 28px; padding: 0px 10px; }"));
    connect(m_clear, &QPushButton::clicked, this, [this] { m_desk.clearLog(); });
    m_panel = new Panel({ .title = QStringLiteral("سجل المزامنة"), .trailing = m_clear });
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_panel);
    connect(&m_desk, &Desk::changed, this, &SyncLog::refresh);
    refresh();
}

QString SyncLog::timeOf(const QVariant& at)
{
    // "2026-03-14T09:41:00" becomes "2026/03/14  09:41"; a text such as "yesterday" gives an
    // invalid date and so the dash.
    const QDateTime when = QDateTime::fromString(s(at), Qt::ISODate);
    return when.isValid() ? when.toString(QStringLiteral("yyyy/MM/dd  HH:mm")) : QStringLiteral("—");
}

void SyncLog::refresh()
{
    // The log holds its newest entry first, so the front six are the latest; a shorter log is
    // taken whole.
    const QVariantList log = m_desk.syncLog().mid(0, kShown);
    // The session announces far more than log changes, and equal entries need no rebuild. The test
    // of m_body lets the first call through: an empty log equals the initial m_shownLog, and the
    // no-problems line would otherwise not be built.
    if (m_body && log == m_shownLog)
        return;
    m_shownLog = log;
    m_clear->setVisible(!log.isEmpty());

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    if (log.isEmpty()) {
        auto* none = styledLabel(QStringLiteral("لا مشاكل. كل ما سُجّل على هذا الجهاز وصل إلى حسابك."), ts(13.5, color::muted),
                                 body, true);
        // Shares the entries' object name, so shownTexts() returns this line as well.
        none->setObjectName(QStringLiteral("syncLogText"));
        col->addWidget(none);
    }
    for (const QVariant& entry : log)
        col->addWidget(entryRow(entry.toMap(), body));
    m_body = body;
    m_panel->setChild(body);
}

QStringList SyncLog::shownTexts() const
{
    QStringList out;
    if (!m_body)
        return out;
    // The labels come in the order the rows were created, which is the log's order.
    for (const QLabel* l : m_body->findChildren<QLabel*>(QStringLiteral("syncLogText")))
        out << l->text();
    return out;
}

} // namespace desk
