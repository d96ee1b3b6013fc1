#pragma once

#include "desk/core/session/alerts.h"
#include "desk/core/session/country.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "desk/core/util/util.h"

namespace desk {

class Api;
class ApiError;
class LocalDb;
class Tx;
struct PlatformServices;
class DeskLink;
class DeskSync;
class DeskPull;
class DeskUpdate;
class DeskNotices;
class DeskContact;
struct BusyMark;
namespace testing {
class DeskProbe;
}

enum class Stage { setup, locked, ready };

enum class SyncState { idle, syncing, offline, error };

// The application's identity; version and short name also go to the server.
struct Product
{
    QString kind;
    QString title;
    QString shortName;
    QString version;
    QString icon;
};

// The one product this build is.
const Product& product();

// The permission keys in their fixed order, and the set of a member without a list.
const QStringList& permissionKeys();
const QStringList& defaultPermissions();

// What one transaction of a pull wrote: the rows of a table's page, or the rows the
// server deleted. A product whose figures derive from rows (stock from movements,
// balances from documents) brings them in line inside that transaction.
struct PulledRows
{
    // Per table, the ids of the rows written (replaced, or only their server-owned
    // columns where the row was changed here).
    QHash<QString, QStringList> ids;
    // Per table, the rows the server deleted here, as they were.
    QHash<QString, Rows> deleted;
    // Any row may have changed (the end of a first download).
    bool all = false;
};
using PulledRowsJob = std::function<void(Tx& tx, const PulledRows& rows)>;

// The session: link, workspace, members, signed-in user, account settings, sync
// state, notices and update offer. Announces every change with changed().
//
// The session keeps that state; its work is done by its parts, which it owns and which
// go with it: linking and sign-in (DeskLink), the sync cycle and its push (DeskSync),
// the pull and the first download (DeskPull), backups and the update (DeskUpdate), the
// server's notices and local alerts (DeskNotices), the countries and the sales contact
// (DeskContact). The operations below hand over to them.
class Desk : public QObject
{
    Q_OBJECT
public:
    Desk(std::unique_ptr<LocalDb> db, PlatformServices* platform = nullptr, QObject* parent = nullptr);
    ~Desk() override;

    // Opens the store in the platform's application-data folder, restores the
    // saved session and sets up desktop notifications.
    static std::unique_ptr<Desk> boot(PlatformServices& platform);

    // The credential-store key of the device token; the token never enters the database.
    static constexpr const char* kTokenKey = "velmora-pharmacy/device-token";
    // The store's mark of a running program (a local time); absent once it closed.
    static constexpr const char* kRunningKey = "running";

    // Reads the saved link, workspace, members, account and sync log.
    // Announces nothing.
    void restore();

    const Product& productInfo() const { return product(); }
    LocalDb& db() { return *m_db; }
    PlatformServices* platform() const { return m_platform; }
    Api* api() const { return m_api.get(); }
    Alerts& alerts() { return m_alerts; }

    Stage stage() const { return m_stage; }
    const QVariantMap& workspace() const { return m_workspace; }
    const QVariantList& members() const { return m_members; }
    const QVariantMap& user() const { return m_user; }
    bool signedIn() const { return !m_user.isEmpty(); }
    QString userId() const;
    const QString& deviceId() const { return m_deviceId; }
    SyncState syncState() const { return m_syncState; }
    const QString& syncError() const { return m_syncError; }
    const QDateTime& lastSync() const { return m_lastSync; } // invalid: none
    qint64 pending() const { return m_pending; }
    std::optional<double> progress() const { return m_progress; }
    const QString& progressLabel() const { return m_progressLabel; }
    const QVariantMap& account() const { return m_account; }
    const QVariantList& notices() const { return m_notices; }
    qint64 unread() const { return m_unread; }
    const QVariantList& syncLog() const { return m_syncLog; }
    const std::optional<QVariantMap>& updateOffer() const { return m_updateOffer; }
    const QDateTime& lastActivity() const { return m_lastActivity; }
    const QDateTime& noticesLoadedAt() const { return m_noticesLoadedAt; } // invalid: none
    bool notificationClicked() const { return m_notificationClicked; }
    // Whether the program's last run on this store ended without closing (a crash, a
    // power cut, the process killed): the store keeps a mark while the program runs.
    bool endedUnexpectedly() const { return m_endedUnexpectedly; }
    void clearEndedUnexpectedly() { m_endedUnexpectedly = false; }
    // The one line the next start shows after such an end.
    static QString unexpectedEndText();
    int failedSignIns() const { return m_failedSignIns; }
    const QDateTime& signInBlockedUntil() const { return m_signInBlockedUntil; }
    const QString& lockMessage() const { return m_lockMessage; }
    std::optional<double> updateProgress() const { return m_updateProgress; }

    // Accessors computed from the fields on every call.
    QString kind() const;
    QString currency() const;
    QString secondCurrency() const; // empty: none
    double rate() const;
    QList<std::pair<QString, QString>> paymentMethods() const;
    QString userName() const;
    QString userRole() const;
    bool isOwner() const;
    bool isDoctor() const;
    QStringList permissions() const;
    bool can(const QString& key) const;
    QString roleLabel() const;
    QString wsName() const;
    QString memberName(const QVariant& id) const;
    qint64 deviceNo() const;

    // Actions.
    void activity();
    void lock();

    // The shell clears the click mark once it opened the notices panel.
    void clearNotificationClicked();
    // The lock screen shows this message once.
    QString takeLockMessage();

    // Jobs run after every successful sync cycle (registered by the product).
    void addAfterSync(std::function<void()> job);
    // The job run inside every transaction of a pull that writes synchronised rows, after
    // they were written (one per owner: registering again replaces it). A first download,
    // which fills the store from empty and holds nothing of this device's own, runs it
    // once at its end, with `all`, instead. A job that throws fails the pull.
    void setPulledRowsJob(const QString& owner, PulledRowsJob job);

    // Plain setters for restore, link, pull and test fixtures. None announces;
    // callers announce once with changed() when their whole change is made.
    void setUser(const QVariantMap& user);
    void setMembers(const QVariantList& members);
    void setWorkspace(const QVariantMap& workspace); // also the store's workspace id and Money's currency
    void setAccount(const QVariantMap& account);
    void setDeviceId(const QString& id);
    void setStage(Stage stage);
    void setApi(std::unique_ptr<Api> api);
    void setUpdateOffer(const std::optional<QVariantMap>& offer);

    // ---- Linking and sign-in (DeskLink) -------------------------------------------

    // Pairs the device; the account's pharmacies when the server asks for a
    // choice, none when linked. Erases the data of an earlier link (and tells
    // the server to forget that link's device) only once the answer is a link.
    QCoro::Task<std::optional<QVariantList>> link(QString email, QString server, QString password,
                                                  QVariant workspace = {});
    QCoro::Task<void> signIn(QString email, QString password);
    QString lastEmail(); // empty: none
    // A message explaining why the device cannot be unlinked yet, or none once unlinked.
    QCoro::Task<std::optional<QString>> relinkFromLock();
    QCoro::Task<void> unlink();
    void changeWorkspace(const QVariantMap& changes);

    // ---- Pull and the first download (DeskPull) -----------------------------------

    // The first full pull after linking. Until it has ended once, the device
    // stays in setup (also across restarts); a failed one is retried by itself.
    QCoro::Task<void> firstSync();
    bool firstSyncPending() const { return m_firstSyncPending; }
    bool firstSyncRunning() const { return m_firstSyncRunning; }
    // Why the last first-pull attempt failed (empty while none failed).
    const QString& firstSyncError() const { return m_firstSyncError; }
    bool firstSyncRetryArmed() const;

    // ---- Sync cycle (DeskSync) ----------------------------------------------------

    bool loopRunning() const;
    bool debouncePending() const;
    QCoro::Task<void> syncNow();
    bool syncRunning() const;
    // Whether a request of the session is still under way (a cycle, a re-check,
    // an update check, a notices load); the host waits for it before ending.
    bool busy() const;
    void clearLog();

    // ---- Backup and update (DeskUpdate) -------------------------------------------

    // The day's copy, unless today's is there: made off the program's thread (on the
    // store's copier), the coroutine resuming on this thread once it is complete, with
    // whether a copy was made (and `last_backup` stored). Silent on failure. Closing the
    // program or wiping the store meanwhile stops it, leaving no copy.
    QCoro::Task<bool> backup();
    // The copy before an update, complete when this returns; silent on failure.
    bool backupBeforeUpdate();
    QString backupFolder() const;
    QCoro::Task<void> checkUpdate();
    QCoro::Task<void> installUpdate();

    // ---- Countries (desk_contact.cpp) and the sales contact (DeskContact) ---------

    // The countries of the accounts in their fixed order, with this build's servers.
    static const QList<Country>& countries();
    // Points a country at another server, by code (tests and tools use a development server).
    static void setCountryServer(const QString& code, const QString& server);
    // The country whose server is `server` (trailing slashes ignored), or none.
    static const Country* countryOfServer(const QString& server);
    // The click-to-chat base address and the built-in sales number of this build.
    static QString whatsAppBase();
    static QString defaultSalesNumber();
    // The click-to-chat base, the number's digits, "?text=" and the message encoded.
    static QString salesChatAddress(const QString& number, const QString& message);
    // The chat address of the sales team of `server`: the stored number at once (refreshed
    // in the background for next time), else the server's answer, else the built-in number.
    QCoro::Task<QString> salesWhatsApp(QString server, QString message);

    // ---- Notices and alerts (DeskNotices) -----------------------------------------

    QCoro::Task<void> loadNotices();
    QCoro::Task<void> readNotices(QString id = {});
    void alert(const QString& key, const QString& title, const QString& body);

signals:
    void changed();

private:
    friend class DeskLink;
    friend class DeskSync;
    friend class DeskPull;
    friend class DeskUpdate;
    friend class DeskNotices;
    friend class DeskContact;
    friend struct BusyMark;
    friend class testing::DeskProbe;

    const QVariantMap* currentMember() const;
    // Drops the session's server client (for `next`, or none): its requests under
    // way are cut and their coroutines end; it is deleted once they have.
    void _replaceApi(std::unique_ptr<Api> next);
    // Counts replacements of the server client: taken before a request, compared after it.
    quint64 apiGeneration() const { return m_apiGeneration; }
    // Throws ApiSuperseded when the client of `generation` is no longer the session's.
    void _checkApi(quint64 generation) const;
    // The mark of a running program: set by boot, cleared by a clean end.
    void _markRunning();

    std::unique_ptr<LocalDb> m_db;
    PlatformServices* m_platform = nullptr;
    Stage m_stage = Stage::setup;
    std::unique_ptr<Api> m_api;
    quint64 m_apiGeneration = 0; // counts replacements of m_api
    QVariantMap m_workspace;
    QVariantList m_members;
    QVariantMap m_user;
    QString m_deviceId;
    SyncState m_syncState = SyncState::idle;
    QString m_syncError;
    QDateTime m_lastSync;
    qint64 m_pending = 0;
    std::optional<double> m_progress;
    QString m_progressLabel;
    QVariantMap m_account;
    QVariantList m_notices;
    qint64 m_unread = 0;
    QVariantList m_syncLog;
    std::optional<QVariantMap> m_updateOffer;
    QDateTime m_lastActivity;
    QDateTime m_noticesLoadedAt;
    bool m_notificationClicked = false;
    bool m_running = false;
    bool m_endedUnexpectedly = false;
    int m_busy = 0; // requests under way (BusyMark)
    int m_failedSignIns = 0;
    QDateTime m_signInBlockedUntil;
    QString m_lockMessage;
    std::optional<double> m_updateProgress;
    bool m_firstSyncPending = false;
    bool m_firstSyncRunning = false;
    QString m_firstSyncError;
    Alerts m_alerts;

    // The parts, last: they go first, while the state they work on is whole.
    std::unique_ptr<DeskLink> m_linkPart;
    std::unique_ptr<DeskSync> m_syncPart;
    std::unique_ptr<DeskPull> m_pullPart;
    std::unique_ptr<DeskUpdate> m_updatePart;
    std::unique_ptr<DeskNotices> m_noticesPart;
    std::unique_ptr<DeskContact> m_contactPart;
};

} // namespace desk
