// Linking the device, signing users in and out of it.
#include "desk/core/session/desk_link.h"

#include "desk/core/session/desk.h"
#include "desk/core/session/desk_pull.h"
#include "desk/core/session/desk_sync.h"
#include "desk/core/session/desk_update.h"
#include "desk/core/session/sync_run.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/util/clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QPasswordDigestor>
#include <QPointer>
#include <QRandomGenerator>

namespace desk {

namespace {

QString wsNameOr(const QVariantMap& workspace, const QString& fallback)
{
    const QString name = s(workspace.value(QStringLiteral("name")));
    return name.isEmpty() ? fallback : name;
}

} // namespace

DeskLink::DeskLink(Desk& desk)
    : m_desk(desk)
{
}

QString DeskLink::_pwKey(const QString& email) { return QStringLiteral("pw:") + email.trimmed().toLower(); }

QString DeskLink::_deviceName() const
{
    QString host;
    if (m_desk.m_platform && m_desk.m_platform->hostName) {
        try {
            host = m_desk.m_platform->hostName().trimmed();
        } catch (...) {
            host.clear();
        }
    }
    return (host.isEmpty() ? QStringLiteral("Windows") : host) + QStringLiteral(" — ") + product().shortName;
}

QString DeskLink::_hash(const QString& email, const QString& password, const QString& salt)
{
    QByteArray bytes = (salt + QLatin1Char('|') + email.trimmed().toLower() + QLatin1Char('|') + password).toUtf8();
    for (int k = 0; k < 20'000; ++k)
        bytes = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return QString::fromLatin1(bytes.toBase64());
}

QString DeskLink::_pbkdf2(const QString& password, const QString& salt, int iterations)
{
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), QByteArray::fromBase64(salt.toLatin1()), iterations, 32);
    return QString::fromLatin1(key.toBase64());
}

DeskLink::PasswordCheck DeskLink::_checkPassword(const QVariantMap& entry, const QString& email, const QString& password)
{
    const QString salt = s(entry.value(QStringLiteral("salt")));
    const QByteArray stored = s(entry.value(QStringLiteral("hash"))).toLatin1();
    if (salt.isEmpty() || stored.isEmpty())
        return PasswordCheck::NoMatch;
    const QString kdf = s(entry.value(QStringLiteral("kdf")));
    QByteArray computed;
    bool current = false;
    if (kdf.isEmpty()) {
        // The iterated SHA-256 of earlier builds: taken once, then replaced.
        computed = _hash(email, password, salt).toLatin1();
    } else if (kdf == QLatin1String(kPasswordKdf)) {
        const qint64 iterations = i(entry.value(QStringLiteral("iter")));
        // A damaged count must neither pass everything nor hold the sign-in for hours.
        if (iterations < 1 || iterations > kMaxPasswordIterations)
            return PasswordCheck::NoMatch;
        computed = _pbkdf2(password, salt, int(iterations)).toLatin1();
        current = iterations >= kPasswordIterations;
    } else {
        return PasswordCheck::NoMatch; // a form this build does not know
    }
    // Compared in constant time: how far two hashes agree says nothing.
    if (computed.size() != stored.size())
        return PasswordCheck::NoMatch;
    char differ = 0;
    for (qsizetype k = 0; k < computed.size(); ++k)
        differ |= char(computed[k] ^ stored[k]);
    if (differ != 0)
        return PasswordCheck::NoMatch;
    return current ? PasswordCheck::Match : PasswordCheck::MatchOutdated;
}

void DeskLink::_rememberPassword(const QString& email, const QString& password, const QVariantMap& user)
{
    QByteArray raw(16, Qt::Uninitialized);
    QRandomGenerator* random = QRandomGenerator::system();
    for (char& c : raw)
        c = char(random->bounded(256));
    const QString salt = QString::fromLatin1(raw.toBase64());
    m_desk.m_db->putJson(_pwKey(email),
                         QVariantMap { { QStringLiteral("kdf"), QString::fromLatin1(kPasswordKdf) },
                                       { QStringLiteral("iter"), kPasswordIterations },
                                       { QStringLiteral("salt"), salt },
                                       { QStringLiteral("hash"), _pbkdf2(password, salt, kPasswordIterations) },
                                       { QStringLiteral("user"), user } });
}

QString DeskLink::lastEmail() { return s(m_desk.m_db->get(QStringLiteral("last_email"))); }

bool DeskLink::saveToken(const QString& token)
{
    PlatformServices* platform = m_desk.m_platform;
    if (platform && platform->writeSecret && platform->writeSecret(QString::fromLatin1(Desk::kTokenKey), token))
        return true;
    // No credential store: a user-only file beside the database, never the database itself.
    return writeFileSecret(m_desk.m_db->folder(), QString::fromLatin1(Desk::kTokenKey), token);
}

QString DeskLink::readToken()
{
    if (m_desk.m_platform && m_desk.m_platform->readSecret) {
        if (auto token = m_desk.m_platform->readSecret(QString::fromLatin1(Desk::kTokenKey)); token && !token->isEmpty())
            return *token;
    }
    return readFileSecret(m_desk.m_db->folder(), QString::fromLatin1(Desk::kTokenKey)).value_or(QString());
}

void DeskLink::forgetToken()
{
    if (m_desk.m_platform && m_desk.m_platform->deleteSecret)
        m_desk.m_platform->deleteSecret(QString::fromLatin1(Desk::kTokenKey));
    deleteFileSecret(m_desk.m_db->folder(), QString::fromLatin1(Desk::kTokenKey));
}

QCoro::Task<std::optional<QVariantList>> DeskLink::link(QString email, QString server, QString password,
                                                        QVariant workspace)
{
    const QPointer<DeskLink> self(this);
    auto api = std::make_unique<Api>(server, QString(), product().version, product().shortName);
    QJsonObject body {
        { QStringLiteral("email"), email.trimmed() },
        { QStringLiteral("password"), password },
        { QStringLiteral("workspace"),
          workspace.isValid() && !workspace.isNull() ? QJsonValue::fromVariant(workspace) : QJsonValue() },
        { QStringLiteral("device_name"), _deviceName() },
        { QStringLiteral("platform"), QStringLiteral("windows-") + product().kind },
        { QStringLiteral("app_version"), product().version },
        { QStringLiteral("local_login"), true },
        { QStringLiteral("kind"), product().kind },
    };
    QJsonObject answer;
    std::optional<QVariantList> choice;
    try {
        answer = co_await api->post(QStringLiteral("pair"), body);
    } catch (const ApiError& e) {
        if (e.status() != 409 || !e.body().value(QStringLiteral("pharmacies")).isArray())
            throw;
        choice = e.body().value(QStringLiteral("pharmacies")).toArray().toVariantList();
    }
    if (!self)
        throw ApiError(Api::connectFailedMessage()); // the session closed meanwhile
    if (choice)
        co_return choice;

    // Nothing is erased before the answer is a device's link: a gateway or
    // portal page answered 200 would otherwise wipe the device for nothing.
    const QJsonValue tokenValue = answer.value(QStringLiteral("token"));
    const QString token = tokenValue.isString() ? tokenValue.toString() : QString();
    const QJsonValue wsValue = answer.value(QStringLiteral("workspace"));
    const QJsonValue userValue = answer.value(QStringLiteral("user"));
    const QVariantMap ws = wsValue.toObject().toVariantMap();
    const QVariantMap user = userValue.toObject().toVariantMap();
    if (token.isEmpty() || !wsValue.isObject() || s(ws.value(QStringLiteral("id"))).isEmpty() || !userValue.isObject()
        || s(user.value(QStringLiteral("id"))).isEmpty())
        throw ApiError(Api::connectFailedMessage(), 200, {}, true);
    api->setToken(token);
    api->setSignedOnly(true);

    // The device of an earlier link of this program stops being accepted by
    // the server; when it cannot be told now, that link's token is forgotten anyway.
    if (m_desk.m_api && _ensureToken()) {
        try {
            co_await m_desk.m_api->post(QStringLiteral("unpair"), QJsonObject());
        } catch (...) {
        }
        if (!self)
            throw ApiError(Api::connectFailedMessage());
    }

    // Unsent changes of an earlier link are erased below; keep a copy to recover them by hand.
    if (m_desk.m_db->pending() > 0)
        m_desk.m_updatePart->_backupCopy(QStringLiteral("-before-link"), true);
    m_desk.m_syncPart->_stopLoop();
    m_desk.m_pullPart->_stopFirstSyncRetry();
    // A program cut off anywhere below starts again either unlinked (and is
    // linked anew) or with the whole new link: the old link goes first, then
    // its token, and the new link is written in one transaction once the new
    // token is in the credential store. An old link never meets the new token.
    m_desk.m_db->put(QStringLiteral("link"), QVariant());
    forgetToken();
    saveToken(token);

    const QString deviceId = s(answer.value(QStringLiteral("device_id")).toVariant());
    m_desk.m_db->tx([&](Tx&) {
        m_desk.m_db->wipe();
        if (m_desk.m_running)
            m_desk._markRunning(); // the wipe took the mark of this run too
        m_desk.m_db->putJson(QStringLiteral("link"),
                             QVariantMap { { QStringLiteral("server"), server },
                                           { QStringLiteral("device_id"), deviceId },
                                           { QStringLiteral("linked_at"), localIso(Clock::now()) } });
        // Until the first download has ended once, a restart leads back to it.
        m_desk.m_db->put(QStringLiteral("first_sync"), QStringLiteral("pending"));
        m_desk.m_db->putJson(QStringLiteral("workspace"), ws);
        _rememberPassword(s(user.value(QStringLiteral("email"))), password, user);
        // The lock screen after this first link offers the e-mail that linked it.
        m_desk.m_db->put(QStringLiteral("last_email"), email.trimmed());
    });

    m_desk._replaceApi(std::move(api));
    _forgetSession();
    m_desk.m_deviceId = deviceId;
    m_desk.m_firstSyncPending = true;
    m_desk.setWorkspace(ws);
    m_desk.m_noticesLoadedAt = {};
    m_desk.m_syncState = SyncState::idle;
    m_desk.m_syncError.clear();
    m_desk.m_user = user;
    emit m_desk.changed();
    co_return std::nullopt;
}

void DeskLink::_checkThrottle() const
{
    const QDateTime now = Clock::now();
    if (m_desk.m_signInBlockedUntil > now) {
        const qint64 seconds = now.msecsTo(m_desk.m_signInBlockedUntil) / 1000 + 1;
        throw ApiError(QCoreApplication::translate("desk", "محاولات كثيرة. انتظر %n ثانية.", nullptr, int(seconds)));
    }
}

void DeskLink::_failed()
{
    ++m_desk.m_failedSignIns;
    if (m_desk.m_failedSignIns >= 5)
        m_desk.m_signInBlockedUntil = Clock::now().addSecs(qint64(m_desk.m_failedSignIns) * 30 - 120);
}

QJsonObject DeskLink::_credentials(const QString& email, const QString& password)
{
    return QJsonObject { { QStringLiteral("email"), email.trimmed() }, { QStringLiteral("password"), password } };
}

void DeskLink::_signedIn(const QVariantMap& user, const QString& email)
{
    m_desk.m_user = user;
    m_desk.m_db->put(QStringLiteral("last_email"), email.trimmed());
    m_desk.m_stage = Stage::ready;
    emit m_desk.changed();
    m_desk.m_syncPart->_startLoop();
}

QCoro::Task<void> DeskLink::signIn(QString email, QString password)
{
    const QPointer<DeskLink> self(this);
    const QString key = _pwKey(email);
    std::optional<QVariantMap> entry;
    try {
        entry = m_desk.m_db->getJson(key);
    } catch (const DbError&) {
        entry.reset(); // an unreadable entry counts as none; a successful sign-in replaces it
    }

    _checkThrottle();

    const PasswordCheck check = entry ? _checkPassword(*entry, email, password) : PasswordCheck::NoMatch;
    if (check != PasswordCheck::NoMatch) {
        m_desk.m_failedSignIns = 0;
        m_desk.m_user = entry->value(QStringLiteral("user")).toMap();
        // An entry of an earlier form or a lower count is written anew now that
        // the password is known to be right.
        if (check == PasswordCheck::MatchOutdated)
            _rememberPassword(email, password, m_desk.m_user);
        _recheck(email, password, key); // not awaited: the user works meanwhile
        _signedIn(m_desk.m_user, email);
        co_return;
    }

    std::optional<ApiError> failure;
    QJsonObject answer;
    if (!m_desk.m_api) {
        failure.emplace(Api::unreachableMessage(), 0, QJsonObject(), true);
    } else if (!_ensureToken()) {
        // Without the device's token the server cannot be asked.
        if (entry) {
            _failed();
            throw ApiError(QStringLiteral("كلمة المرور غير صحيحة."));
        }
        throw ApiError(Api::noTokenMessage());
    } else {
        const QJsonObject body = _credentials(email, password);
        const quint64 generation = m_desk.apiGeneration();
        try {
            answer = co_await m_desk.m_api->post(QStringLiteral("verify"), body);
        } catch (const ApiError& e) {
            failure = e;
        }
        // The session closed, or the device was unlinked meanwhile.
        if (!self || generation != m_desk.apiGeneration())
            throw ApiError(Api::connectFailedMessage());
    }

    if (!failure) {
        // Only the server's yes names a user; a 2xx without one (a portal page)
        // is no answer, and nobody is signed in or remembered on it.
        const QJsonValue userValue = answer.value(QStringLiteral("user"));
        const QVariantMap user = userValue.toObject().toVariantMap();
        if (userValue.isObject() && !s(user.value(QStringLiteral("id"))).isEmpty()) {
            _rememberPassword(email, password, user);
            _signedIn(user, email);
            co_return;
        }
        failure.emplace(Api::connectFailedMessage(), 200, QJsonObject(), true);
    }

    _signInFailed(*failure, entry.has_value());
}

void DeskLink::_signInFailed(const ApiError& e, bool known)
{
    if (e.offline()) {
        if (known) {
            _failed();
            throw ApiError(QStringLiteral("كلمة المرور غير صحيحة."));
        }
        throw ApiError(QStringLiteral("هذا الحساب لم يدخل على هذا الجهاز من قبل، ويلزم الإنترنت لأول دخول."));
    }
    if (e.status() == 401) {
        _unlinked();
        throw e;
    }
    if (e.body().value(QStringLiteral("reason")).toString() == QLatin1String("not_member")) {
        throw ApiError(QStringLiteral("هذا الحساب لا يتبع %1. هذا الجهاز مربوط بها، ولتشغيله لحساب آخر اضغط «ربط الجهاز بحساب آخر».")
                           .arg(wsNameOr(m_desk.m_workspace, QStringLiteral("هذا الحساب"))),
                       422, e.body(), false);
    }
    if (e.status() == 422) {
        _failed();
        throw ApiError(QStringLiteral("البريد أو كلمة المرور غير صحيحة."));
    }
    throw ApiError(e.message());
}

QCoro::Task<void> DeskLink::_recheck(QString email, QString password, QString key)
{
    const BusyMark busy(m_desk);
    const QPointer<DeskLink> self(this);
    if (!m_desk.m_api || !_ensureToken())
        co_return;
    int status = 0;
    QJsonObject body;
    const QJsonObject credentials = _credentials(email, password);
    const quint64 generation = m_desk.apiGeneration();
    try {
        co_await m_desk.m_api->post(QStringLiteral("verify"), credentials);
        co_return;
    } catch (const ApiError& e) {
        if (e.offline())
            co_return;
        status = e.status();
        body = e.body();
    } catch (...) {
        co_return;
    }
    if (!self || generation != m_desk.apiGeneration())
        co_return; // the answer concerns a session or a link that is gone
    if (status == 401) {
        _unlinked();
        co_return;
    }
    if (status != 422)
        co_return;
    m_desk.m_db->put(key, QVariant());
    if (s(m_desk.m_user.value(QStringLiteral("email"))).toLower() == email.trimmed().toLower()) {
        m_desk.m_lockMessage = body.value(QStringLiteral("reason")).toString() == QLatin1String("not_member")
            ? QStringLiteral("هذا الحساب لم يعد ضمن %1. ادخل بحساب آخر.").arg(wsNameOr(m_desk.m_workspace, QStringLiteral("الصيدلية")))
            : QStringLiteral("تغيّرت كلمة المرور على الموقع. ادخل بكلمة المرور الجديدة.");
        m_desk.lock();
    }
}

void DeskLink::_unlinked()
{
    m_desk.m_syncPart->_stopLoop();
    m_desk.m_pullPart->_stopFirstSyncRetry();
    m_desk.m_syncState = SyncState::error;
    m_desk.m_syncError = QStringLiteral("انتهى ربط هذا الجهاز من الموقع. اربطه من جديد.");
    m_desk.m_firstSyncPending = false;
    m_desk.m_stage = Stage::setup;
    // A store that fails here must not keep the session half revoked: the
    // next start then finds the link and is told the same again.
    try {
        m_desk.m_db->put(QStringLiteral("link"), QVariant());
        m_desk.m_db->put(QStringLiteral("first_sync"), QVariant());
    } catch (...) {
    }
    try {
        forgetToken();
    } catch (...) {
    }
    emit m_desk.changed();
}

bool DeskLink::_ensureToken()
{
    if (!m_desk.m_api)
        return false;
    if (!m_desk.m_api->token().isEmpty())
        return true;
    const QString token = readToken();
    if (token.isEmpty())
        return false;
    m_desk.m_api->setToken(token);
    if (m_desk.m_lockMessage == Api::noTokenMessage())
        m_desk.m_lockMessage.clear();
    return true;
}

QCoro::Task<void> DeskLink::unlink()
{
    const QPointer<DeskLink> self(this);
    try {
        co_await m_desk.m_syncPart->syncNow();
        if (self && m_desk.m_api)
            co_await m_desk.m_api->post(QStringLiteral("unpair"), QJsonObject());
    } catch (...) {
        // Unlinking goes on without a network.
    }
    if (!self)
        co_return; // the session closed meanwhile: its store stays as it was
    m_desk.m_syncPart->_stopLoop();
    m_desk.m_pullPart->_stopFirstSyncRetry();
    m_desk.m_db->wipe();
    if (m_desk.m_running)
        m_desk._markRunning(); // the wipe took the mark of this run too
    forgetToken();
    m_desk._replaceApi(nullptr); // requests still under way end with an error, not never
    _forgetSession();
    m_desk.m_firstSyncPending = false;
    m_desk.m_user.clear();
    m_desk.setWorkspace({});
    m_desk.m_deviceId.clear();
    m_desk.m_stage = Stage::setup;
    emit m_desk.changed();
}

void DeskLink::_forgetSession()
{
    m_desk.m_firstSyncError.clear();
    m_desk.m_members.clear();
    m_desk.m_account.clear();
    m_desk.m_syncLog.clear();
    m_desk.m_notices.clear();
    m_desk.m_unread = 0;
    m_desk.m_lastSync = {};
    m_desk.m_pending = 0;
}

QCoro::Task<std::optional<QString>> DeskLink::relinkFromLock()
{
    const QPointer<DeskLink> self(this);
    try {
        co_await m_desk.m_syncPart->syncNow();
    } catch (...) {
    }
    if (!self)
        throw ApiError(Api::connectFailedMessage()); // the session closed meanwhile
    m_desk.m_pending = m_desk.m_db->pending();
    if (m_desk.m_pending > 0) {
        co_return QCoreApplication::translate("desk", "على هذا الجهاز %n تغيير لم يُرسل بعد. ادخل بحساب %1 وزامن أولاً (يلزم الإنترنت).",
                                              nullptr, int(m_desk.m_pending))
            .arg(m_desk.wsName());
    }
    co_await unlink();
    if (!self)
        throw ApiError(Api::connectFailedMessage());
    co_return std::nullopt;
}

void DeskLink::changeWorkspace(const QVariantMap& changes)
{
    QVariantMap pending = m_desk.m_db->getJson(QStringLiteral("workspace_changes")).value_or(QVariantMap {});
    QVariantMap ws = m_desk.m_workspace;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        pending.insert(it.key(), it.value());
        ws.insert(it.key(), it.value());
    }
    m_desk.m_db->putJson(QStringLiteral("workspace_changes"), pending);
    m_desk.m_db->putJson(QStringLiteral("workspace"), ws);
    m_desk.setWorkspace(ws);
    m_desk.m_db->touch();
}

} // namespace desk
