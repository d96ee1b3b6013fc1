#pragma once

#include "desk/core/session/desk.h"

#include <QJsonObject>

namespace desk {

// The session's part that links the device to an account's pharmacy, signs users in
// and out of it, and keeps the device token and the remembered passwords.
class DeskLink : public QObject
{
public:
    explicit DeskLink(Desk& desk);

    // A remembered password: {kdf, iter, salt, hash, user}, the hash PBKDF2-HMAC-SHA256
    // of the password with the entry's own random salt and iteration count, so the
    // count can be raised later (entries below it are written anew at the next sign-in).
    static constexpr const char* kPasswordKdf = "pbkdf2-sha256";
    static constexpr int kPasswordIterations = 150'000;
    static constexpr qint64 kMaxPasswordIterations = 5'000'000;
    enum class PasswordCheck { NoMatch, Match, MatchOutdated };

    QCoro::Task<std::optional<QVariantList>> link(QString email, QString server, QString password, QVariant workspace);
    QCoro::Task<void> signIn(QString email, QString password);
    QString lastEmail();
    QCoro::Task<std::optional<QString>> relinkFromLock();
    QCoro::Task<void> unlink();
    void changeWorkspace(const QVariantMap& changes);

private:
    friend class Desk;
    friend class DeskSync;
    friend class DeskPull;
    friend class testing::DeskProbe;

    QString _deviceName() const;
    void _rememberPassword(const QString& email, const QString& password, const QVariantMap& user);
    // The form of earlier builds (no kdf): SHA-256 applied 20,000 times to salt|email|password.
    static QString _hash(const QString& email, const QString& password, const QString& salt);
    static QString _pbkdf2(const QString& password, const QString& salt, int iterations);
    static PasswordCheck _checkPassword(const QVariantMap& entry, const QString& email, const QString& password);
    static QString _pwKey(const QString& email);
    void _failed();
    void _checkThrottle() const;
    static QJsonObject _credentials(const QString& email, const QString& password);
    void _signedIn(const QVariantMap& user, const QString& email);
    [[noreturn]] void _signInFailed(const ApiError& e, bool known);
    QCoro::Task<void> _recheck(QString email, QString password, QString key);
    // The server no longer knows this device: back to setup, the data kept.
    void _unlinked();
    // What a new link and an unlink both forget of the session (the link's own fields
    // are set by each).
    void _forgetSession();

    // The device token, kept in the credential store (or a user-only file beside the
    // database), never in the database.
    bool saveToken(const QString& token);
    QString readToken();
    void forgetToken();
    // Reads the device token again when the credential store did not give it.
    bool _ensureToken();

    Desk& m_desk;
};

} // namespace desk
