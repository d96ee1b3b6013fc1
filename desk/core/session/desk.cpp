#include "desk/core/session/desk.h"
#include "build_settings.h"
#include "desk/core/session/desk_contact.h"
#include "desk/core/session/desk_link.h"
#include "desk/core/session/desk_notices.h"
#include "desk/core/session/desk_pull.h"
#include "desk/core/session/desk_sync.h"
#include "desk/core/session/desk_update.h"
#include "desk/core/session/sync_run.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/core/util/util.h"

#include <QPointer>
#include <QTimer>

namespace desk {

const Product& product()
{
    static const Product p { QStringLiteral("pharmacy"), QStringLiteral("فيلمورا للصيدليات"),
                             QStringLiteral("Pharmacy"), QStringLiteral(VELMORA_BUILD_VERSION),
                             QStringLiteral(":/desk/icons/pharmacy.svg") };
    return p;
}

const QStringList& permissionKeys()
{
    static const QStringList keys { "discount", "credit", "returns", "till", "price", "items",
                                    "stock", "purchases", "orders", "expenses", "reports" };
    return keys;
}

const QStringList& defaultPermissions()
{
    static const QStringList keys { "discount", "credit", "returns", "till" };
    return keys;
}

namespace {

QDateTime parseLocalIso(const QVariant& v)
{
    const QString text = s(v);
    if (text.isEmpty())
        return {};
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    return dt;
}

// A saved entry, or none when it is absent or unreadable: a damaged setting
// must not keep the program from starting.
std::optional<QVariantMap> savedJson(LocalDb& db, const QString& key)
{
    try {
        return db.getJson(key);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

QVariantList listOf(const std::optional<QVariantMap>& entry)
{
    if (!entry)
        return {};
    const QVariant list = entry->value(QStringLiteral("list"));
    return list.typeId() == QMetaType::QVariantList || list.typeId() == QMetaType::QStringList
        ? list.toList()
        : QVariantList {};
}

} // namespace

Desk::Desk(std::unique_ptr<LocalDb> db, PlatformServices* platform, QObject* parent)
    : QObject(parent)
    , m_db(std::move(db))
    , m_platform(platform)
    , m_lastActivity(Clock::now())
    , m_signInBlockedUntil(QDate(2000, 1, 1).startOfDay())
    , m_alerts(platform)
    , m_linkPart(std::make_unique<DeskLink>(*this))
    , m_syncPart(std::make_unique<DeskSync>(*this))
    , m_pullPart(std::make_unique<DeskPull>(*this))
    , m_updatePart(std::make_unique<DeskUpdate>(*this))
    , m_noticesPart(std::make_unique<DeskNotices>(*this))
    , m_contactPart(std::make_unique<DeskContact>(*this))
{
}

Desk::~Desk()
{
    m_syncPart->_stopLoop();
    m_pullPart->_stopFirstSyncRetry();
    // The day's copy and the screens' reads still on the store's workers end here, while
    // the session their coroutines come back to is whole; left to a later turn of the event
    // loop, which never comes once the program ends, they would never be freed.
    if (m_db)
        m_db->endReads();
    // A clean end: the next start finds no mark of a run that never closed.
    if (m_running && m_db) {
        try {
            m_db->put(QString::fromLatin1(kRunningKey), QVariant());
        } catch (...) {
        }
    }
}

std::unique_ptr<Desk> Desk::boot(PlatformServices& platform)
{
    const QString folder = platform.appDataFolder ? platform.appDataFolder() : QString();
    auto desk = std::make_unique<Desk>(LocalDb::open(folder), &platform);
    desk->restore();
    desk->_markRunning();
    desk->m_alerts.init(QStringLiteral("Velmora Pharmacy"));
    QPointer<Desk> guard(desk.get());
    desk->m_alerts.onClick([guard](const QString&) {
        if (!guard)
            return;
        guard->m_notificationClicked = true;
        emit guard->changed();
    });
    return desk;
}

QString Desk::unexpectedEndText()
{
    return QStringLiteral("أُغلق البرنامج في المرة السابقة على غير المعتاد، وكل ما سُجّل قبل ذلك محفوظ.");
}

void Desk::_markRunning()
{
    try {
        if (!m_running && !m_db->get(QString::fromLatin1(kRunningKey)).isNull()) {
            m_endedUnexpectedly = true;
            m_syncPart->_log(QStringLiteral("ended"),
                             QStringLiteral("انتهى تشغيل البرنامج السابق دون إغلاق (انقطاع أو خطأ)."));
        }
        m_db->put(QString::fromLatin1(kRunningKey), localIso(Clock::now()));
        m_running = true;
    } catch (...) {
        // A store that cannot keep the mark still runs the program.
    }
}

void Desk::restore()
{
    const std::optional<QVariantMap> link = savedJson(*m_db, QStringLiteral("link"));
    if (!link)
        return;

    QString token = m_linkPart->readToken();
    const QString clearToken = s(link->value(QStringLiteral("token")));
    if (!clearToken.isEmpty()) {
        // A token left in the database by an earlier build moves to the credential store.
        if (token.isEmpty())
            token = clearToken;
        if (m_linkPart->saveToken(token)) {
            QVariantMap kept = *link;
            kept.remove(QStringLiteral("token"));
            m_db->putJson(QStringLiteral("link"), kept);
            // The old page is overwritten in the file (secure delete); the log
            // still holds it until it is written out and emptied.
            try {
                m_db->checkpoint();
            } catch (const DbError&) {
                // Busy: the next checkpoint of SQLite's own writes over it.
            }
        }
    }
    m_api = std::make_unique<Api>(s(link->value(QStringLiteral("server"))), token, product().version,
                                  product().shortName);
    // Without its token a linked device sends nothing: an unsigned request
    // would be answered 401, which means "link revoked", and the link with all
    // unsent rows would be given up because a credential store did not answer.
    m_api->setSignedOnly(true);
    if (token.isEmpty()) {
        m_syncState = SyncState::offline;
        m_syncError = Api::noTokenMessage();
        m_lockMessage = Api::noTokenMessage();
    }
    m_deviceId = s(link->value(QStringLiteral("device_id")));

    setWorkspace(savedJson(*m_db, QStringLiteral("workspace")).value_or(QVariantMap {}));
    m_members = listOf(savedJson(*m_db, QStringLiteral("members")));
    m_lastSync = parseLocalIso(m_db->get(QStringLiteral("last_sync")));
    m_account = savedJson(*m_db, QStringLiteral("account")).value_or(QVariantMap {});
    m_syncLog = listOf(savedJson(*m_db, QStringLiteral("sync_log")));
    Money::setCurrency(currency());
    // A first download that never ended leads back to it, as if the program had stayed open.
    m_firstSyncPending = !s(m_db->get(QStringLiteral("first_sync"))).isEmpty();
    m_stage = m_firstSyncPending ? Stage::setup : Stage::locked;
    m_pending = m_db->pending();
}

QString Desk::userId() const { return s(m_user.value(QStringLiteral("id"))); }

QString Desk::kind() const { return product().kind; }

QString Desk::currency() const
{
    const QString code = s(m_workspace.value(QStringLiteral("currency")));
    return code.isEmpty() ? QStringLiteral("SYP") : code;
}

QString Desk::secondCurrency() const { return s(m_account.value(QStringLiteral("second_currency"))); }

double Desk::rate() const { return n(m_account.value(QStringLiteral("rate"))); }

QList<std::pair<QString, QString>> Desk::paymentMethods() const
{
    const QVariant methods = m_account.value(QStringLiteral("payment_methods"));
    QList<std::pair<QString, QString>> out;
    if (methods.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = methods.toMap();
        // JSON objects reach us with sorted keys; the server's order, when known, is kept beside them.
        const QVariant order = m_account.value(QStringLiteral("payment_methods_order"));
        QStringList keys;
        if (order.canConvert<QVariantList>()) {
            for (const QVariant& k : order.toList()) {
                const QString key = s(k);
                if (map.contains(key) && !keys.contains(key))
                    keys << key;
            }
        }
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!keys.contains(it.key()))
                keys << it.key();
        }
        for (const QString& key : keys)
            out.append({ key, s(map.value(key)) });
    }
    if (out.isEmpty())
        out.append({ QStringLiteral("cash"), QStringLiteral("نقداً") });
    return out;
}

QString Desk::userName() const { return s(m_user.value(QStringLiteral("name"))); }

const QVariantMap* Desk::currentMember() const
{
    if (m_user.isEmpty())
        return nullptr;
    const QString id = userId();
    for (const QVariant& m : m_members) {
        if (m.typeId() != QMetaType::QVariantMap)
            continue;
        const auto* member = static_cast<const QVariantMap*>(m.constData());
        if (s(member->value(QStringLiteral("id"))) == id)
            return member;
    }
    return nullptr;
}

QString Desk::userRole() const
{
    const QVariantMap* member = currentMember();
    return member ? s(member->value(QStringLiteral("role"))) : QString();
}

bool Desk::isOwner() const { return userRole() == QLatin1String("owner"); }

bool Desk::isDoctor() const
{
    const QString role = userRole();
    return role == QLatin1String("owner") || role == QLatin1String("manager");
}

QStringList Desk::permissions() const
{
    if (isDoctor())
        return permissionKeys();
    const QVariantMap* member = currentMember();
    if (member) {
        const QVariant list = member->value(QStringLiteral("permissions"));
        if (list.typeId() == QMetaType::QVariantList || list.typeId() == QMetaType::QStringList) {
            QStringList out;
            for (const QVariant& k : list.toList())
                out << s(k);
            return out;
        }
    }
    return defaultPermissions();
}

bool Desk::can(const QString& key) const { return isDoctor() || permissions().contains(key); }

QString Desk::roleLabel() const
{
    const QString role = userRole();
    if (role == QLatin1String("owner"))
        return QStringLiteral("الصيدلي (المالك)");
    if (role == QLatin1String("manager"))
        return QStringLiteral("صيدلي");
    return QStringLiteral("مساعد صيدلي");
}

QString Desk::wsName() const { return s(m_workspace.value(QStringLiteral("name"))); }

QString Desk::memberName(const QVariant& id) const
{
    const QString wanted = s(id);
    for (const QVariant& m : m_members) {
        const QVariantMap member = m.toMap();
        if (s(member.value(QStringLiteral("id"))) == wanted)
            return s(member.value(QStringLiteral("name")));
    }
    return {};
}

qint64 Desk::deviceNo() const { return i(m_deviceId); }

void Desk::activity() { m_lastActivity = Clock::now(); }

void Desk::lock()
{
    m_user.clear();
    m_stage = Stage::locked;
    emit changed();
}

void Desk::clearNotificationClicked() { m_notificationClicked = false; }

QString Desk::takeLockMessage() { return std::exchange(m_lockMessage, QString()); }

void Desk::addAfterSync(std::function<void()> job) { m_syncPart->addAfterSync(std::move(job)); }

void Desk::setPulledRowsJob(const QString& owner, PulledRowsJob job)
{
    m_pullPart->setPulledRowsJob(owner, std::move(job));
}

void Desk::setUser(const QVariantMap& user) { m_user = user; }

void Desk::setMembers(const QVariantList& members) { m_members = members; }

void Desk::setWorkspace(const QVariantMap& workspace)
{
    m_workspace = workspace;
    m_db->setWorkspaceId(i(workspace.value(QStringLiteral("id"))));
    Money::setCurrency(currency());
}

void Desk::setAccount(const QVariantMap& account) { m_account = account; }

void Desk::setDeviceId(const QString& id) { m_deviceId = id; }

void Desk::setStage(Stage stage) { m_stage = stage; }

void Desk::setApi(std::unique_ptr<Api> api) { _replaceApi(std::move(api)); }

void Desk::_replaceApi(std::unique_ptr<Api> next)
{
    std::unique_ptr<Api> old = std::exchange(m_api, std::move(next));
    ++m_apiGeneration;
    if (!old)
        return;
    // Its coroutines hold it by address until they resume: it lives (as a child
    // of the session, so that it goes with it) until its last request ended.
    Api* retired = old.release();
    retired->setParent(this);
    retired->abandon();
    if (retired->inFlight() == 0)
        retired->deleteLater();
    else
        QObject::connect(retired, &Api::idle, retired, &QObject::deleteLater);
}

void Desk::_checkApi(quint64 generation) const
{
    if (generation != m_apiGeneration || !m_api)
        throw ApiSuperseded {};
}

void Desk::setUpdateOffer(const std::optional<QVariantMap>& offer) { m_updateOffer = offer; }

// ---- The parts' operations ---------------------------------------------------------

QCoro::Task<std::optional<QVariantList>> Desk::link(QString email, QString server, QString password,
                                                    QVariant workspace)
{
    return m_linkPart->link(std::move(email), std::move(server), std::move(password), std::move(workspace));
}

QCoro::Task<void> Desk::signIn(QString email, QString password)
{
    return m_linkPart->signIn(std::move(email), std::move(password));
}

QString Desk::lastEmail() { return m_linkPart->lastEmail(); }

QCoro::Task<std::optional<QString>> Desk::relinkFromLock() { return m_linkPart->relinkFromLock(); }

QCoro::Task<void> Desk::unlink() { return m_linkPart->unlink(); }

void Desk::changeWorkspace(const QVariantMap& changes) { m_linkPart->changeWorkspace(changes); }

QCoro::Task<void> Desk::firstSync() { return m_pullPart->firstSync(); }

bool Desk::firstSyncRetryArmed() const { return m_pullPart->firstSyncRetryArmed(); }

bool Desk::loopRunning() const { return m_syncPart->loopRunning(); }

bool Desk::debouncePending() const { return m_syncPart->debouncePending(); }

QCoro::Task<void> Desk::syncNow() { return m_syncPart->syncNow(); }

bool Desk::syncRunning() const { return m_syncPart->syncRunning(); }

bool Desk::busy() const { return m_busy > 0 || m_syncPart->syncRunning(); }

void Desk::clearLog() { m_syncPart->clearLog(); }

QCoro::Task<bool> Desk::backup() { return m_updatePart->backup(); }

bool Desk::backupBeforeUpdate() { return m_updatePart->backupBeforeUpdate(); }

QString Desk::backupFolder() const { return m_updatePart->backupFolder(); }

QCoro::Task<void> Desk::checkUpdate() { return m_updatePart->checkUpdate(); }

QCoro::Task<void> Desk::installUpdate() { return m_updatePart->installUpdate(); }

QCoro::Task<QString> Desk::salesWhatsApp(QString server, QString message)
{
    return m_contactPart->salesWhatsApp(std::move(server), std::move(message));
}

QCoro::Task<void> Desk::loadNotices() { return m_noticesPart->loadNotices(); }

QCoro::Task<void> Desk::readNotices(QString id) { return m_noticesPart->readNotices(std::move(id)); }

void Desk::alert(const QString& key, const QString& title, const QString& body) { m_noticesPart->alert(key, title, body); }

} // namespace desk
