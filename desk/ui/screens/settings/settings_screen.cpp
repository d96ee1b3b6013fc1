#include "desk/ui/screens/settings/settings_screen.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/util/money.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/panel.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/screens/settings/print_panel.h"
#include "desk/ui/screens/settings/profile_panel.h"
#include "desk/ui/screens/settings/settings_parts.h"
#include "desk/ui/screens/settings/sync_log.h"
#include "desk/ui/shell/desk_page.h"
#include "desk/ui/theme/theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#ifndef VELMORA_WEBSITE
#  define VELMORA_WEBSITE "https://velmora.example"
#endif

namespace desk {

namespace {

// A card of the page under its object name (the panel keeps its own, which its look needs).
QWidget* card(const QString& title, const QString& name, QWidget* body)
{
    auto* holder = new QWidget;
    holder->setObjectName(name);
    auto* lay = new QVBoxLayout(holder);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(new Panel({ .title = title, .child = body }));
    return holder;
}

QVBoxLayout* column(QWidget* body)
{
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    return col;
}

// A text button at the start of its own row.
void addButtonRow(QVBoxLayout* col, QPushButton* b)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 0);
    row->addWidget(b);
    row->addStretch(1);
    col->addLayout(row);
}

} // namespace

SettingsScreen::SettingsScreen(Desk& desk, QList<QWidget*> extra, QWidget* parent) : QWidget(parent), m_desk(desk)
{
    setObjectName(QStringLiteral("settingsScreen"));

    auto* cards = new QWidget;
    cards->setObjectName(QStringLiteral("settingsCards"));
    auto* flow = new CardFlow(cards, 16);
    flow->setContentsMargins(0, 0, 0, 16);
    m_profile = new ProfilePanel(m_desk);
    m_print = new PrintPanel(m_desk);
    m_log = new SyncLog(m_desk);
    QList<QWidget*> all { accountCard(), syncCard(), m_profile, m_print, m_log };
    all += extra;
    all.append(deviceCard());
    for (QWidget* c : all) {
        c->setParent(cards);
        c->setFixedWidth(kCardWidth);
        flow->addWidget(c);
    }

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidget(cards);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_page = new DeskPage({ .title = QStringLiteral("الإعدادات"),
                            .subtitle = QStringLiteral("الحساب، المزامنة، وهذا الجهاز"),
                            .body = scroll },
                          this);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_page);

    connect(&m_desk, &Desk::changed, this, &SettingsScreen::refresh);
    refresh();
}

QWidget* SettingsScreen::accountCard()
{
    auto* body = new QWidget;
    auto* col = column(body);
    for (const char* label : { "الاسم", "العملة", "المدينة", "الهاتف", "المستخدم الحالي" }) {
        m_rows.append(new InfoRow(QString::fromUtf8(label), {}, body));
        col->addWidget(m_rows.back());
    }
    auto* site = iconButton(QStringLiteral("إدارة الحساب والموظفين على الموقع"), Icon::Globe, ButtonKind::Ghost, body);
    site->setObjectName(QStringLiteral("accountSiteButton"));
    connect(site, &QPushButton::clicked, this, [this] {
        if (PlatformServices* platform = m_desk.platform(); platform && platform->openUrl)
            platform->openUrl(accountAddress());
    });
    addButtonRow(col, site);
    return card(QStringLiteral("الحساب"), QStringLiteral("accountCard"), body);
}

QWidget* SettingsScreen::syncCard()
{
    auto* body = new QWidget;
    auto* col = column(body);
    for (const char* label : { "الحالة", "آخر مزامنة", "بانتظار الإرسال", "الخادم" }) {
        m_rows.append(new InfoRow(QString::fromUtf8(label), {}, body));
        col->addWidget(m_rows.back());
    }
    m_sync = iconButton(QStringLiteral("مزامنة الآن"), Icon::Sync, ButtonKind::Primary, body);
    m_sync->setObjectName(QStringLiteral("syncNowButton"));
    connect(m_sync, &QPushButton::clicked, this, [this] {
        // The session reports the outcome through its state, which this card shows.
        auto task = m_desk.syncNow();
        Q_UNUSED(task);
    });
    addButtonRow(col, m_sync);
    return card(QStringLiteral("المزامنة"), QStringLiteral("syncCard"), body);
}

QWidget* SettingsScreen::deviceCard()
{
    auto* body = new QWidget;
    auto* col = column(body);
    col->addWidget(new InfoRow(QStringLiteral("البرنامج"), m_desk.productInfo().title + QLatin1Char(' ')
                                                                + m_desk.productInfo().version, body));
    col->addSpacing(6);
    col->addWidget(styledLabel(QStringLiteral("فك الربط يرسل كل التغييرات للخادم ثم يمسح البيانات من هذا الجهاز. "
                                              "بياناتك تبقى محفوظة على حسابك."),
                               ts(13.5, color::muted), body, true));
    m_unlink = iconButton(QStringLiteral("فك ربط هذا الجهاز"), Icon::Logout, ButtonKind::Secondary, body);
    m_unlink->setObjectName(QStringLiteral("unlinkButton"));
    m_unlink->setIcon(deskIcon(Icon::Logout, color::danger, 18));
    m_unlink->setStyleSheet(QStringLiteral("QPushButton#unlinkButton { color: %1; border-color: %1; }"
                                           "QPushButton#unlinkButton:hover { background: %2; }")
                                .arg(color::danger.name(), tint(color::danger, 0.08).name()));
    connect(m_unlink, &QPushButton::clicked, this, &SettingsScreen::unlink);
    addButtonRow(col, m_unlink);
    return card(QStringLiteral("هذا الجهاز"), QStringLiteral("deviceCard"), body);
}

QString SettingsScreen::statusText(SyncState state, const QString& syncError)
{
    switch (state) {
    case SyncState::idle:
        return QStringLiteral("متزامن");
    case SyncState::syncing:
        return QStringLiteral("جارٍ المزامنة…");
    case SyncState::offline:
        return QStringLiteral("بدون إنترنت — العمل مستمر على الجهاز");
    case SyncState::error:
        break;
    }
    return syncError.isEmpty() ? QStringLiteral("خطأ") : syncError;
}

QString SettingsScreen::accountAddress() const
{
    if (const Api* api = m_desk.api(); api && !api->server().isEmpty())
        return api->server();
    return QString::fromUtf8(VELMORA_WEBSITE);
}

QString SettingsScreen::info(const QString& label) const
{
    for (const InfoRow* row : m_rows)
        if (row->label() == label)
            return row->value();
    return {};
}

void SettingsScreen::refresh()
{
    const QVariantMap& ws = m_desk.workspace();
    const QString currency = m_desk.currency();
    const QString server = m_desk.api() ? m_desk.api()->server() : QString();
    const QList<std::pair<const char*, QString>> values = {
        { "الاسم", m_desk.wsName() },
        { "العملة", currency + QStringLiteral(" (") + Money::symbol(currency) + QLatin1Char(')') },
        { "المدينة", s(ws.value(QStringLiteral("city"))) },
        { "الهاتف", s(ws.value(QStringLiteral("phone"))) },
        { "المستخدم الحالي", m_desk.userName() },
        { "الحالة", statusText(m_desk.syncState(), m_desk.syncError()) },
        { "آخر مزامنة", dateFmt(m_desk.lastSync(), true) },
        { "بانتظار الإرسال", QString::number(m_desk.pending()) },
        { "الخادم", server },
    };
    for (const auto& [label, value] : values)
        for (InfoRow* row : m_rows)
            if (row->label() == QString::fromUtf8(label))
                row->setValue(value);
}

void SettingsScreen::unlink()
{
    if (m_unlinking)
        return;
    const QString role = m_desk.userRole();
    if (role != QLatin1String("owner") && role != QLatin1String("manager")) {
        toast(this, QStringLiteral("فك ربط الجهاز للصيدلي المسؤول أو الطبيب."), true);
        return;
    }
    m_unlinking = true;
    m_unlink->setEnabled(false);
    unlinkTask(QPointer<SettingsScreen>(this), &m_desk);
}

QCoro::Task<> SettingsScreen::unlinkTask(QPointer<SettingsScreen> self, Desk* desk)
{
    try {
        co_await desk->syncNow();
    } catch (...) {
        // A last sync that fails still leaves the count of unsent changes to judge by.
    }
    if (!self)
        co_return;
    const auto done = [&self] {
        if (!self)
            return;
        self->m_unlinking = false;
        self->m_unlink->setEnabled(true);
    };
    // Counted in the store itself: the session's own count is only as fresh as its last
    // cycle, and without a server since the last sale it still says 0.
    if (const qint64 unsent = std::max(desk->pending(), desk->db().pending()); unsent > 0) {
        toast(self, QCoreApplication::translate("desk", "هناك %n تغيير لم يُرسل بعد. اتصل بالإنترنت وزامن أولاً، وإلا يضيع.",
                                                nullptr, int(unsent)),
              true);
        done();
        co_return;
    }
    const bool yes = co_await confirm(self, QStringLiteral("فك ربط الجهاز؟"),
                                      QStringLiteral("سيتم مسح بيانات ") + desk->wsName()
                                          + QStringLiteral(" من هذا الجهاز. يمكنك ربطه من جديد في أي وقت."),
                                      QStringLiteral("فك الربط"), true);
    if (!yes || !self) {
        done();
        co_return;
    }
    try {
        // The application then shows the setup screen, which replaces this one.
        co_await desk->unlink();
    } catch (const std::exception& e) {
        if (self)
            toast(self, errorText(e), true);
    }
    done();
}

} // namespace desk
