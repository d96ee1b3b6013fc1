// Linking and sign-in: accounts, pharmacies and members, device pairing, password
// checks with throttling, and the device token of every signed request.
#include "devserver/dev_server.h"

#include "devserver/dev_db.h"
#include "devserver/server_helpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace desk {

using namespace dev;

namespace {

// Hashed without a salt, so the same token always gives the same text and authenticate can find
// the device by an equality search.
QString tokenHash(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The iteration count and the length of 32 bytes are not stored beside the hash. Changing either
// makes every password already stored fail its check.
QByteArray derive(const QString& password, const QByteArray& salt)
{
    // PBKDF2-HMAC-SHA256; passwords are never stored in clear.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 20000, 32);
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Collects the differences over the full length and does not stop at the first one, so the
    // time taken does not tell how many leading bytes matched.
    unsigned char diff = 0;
    for (qsizetype k = 0; k < a.size(); ++k)
        diff |= static_cast<unsigned char>(a[k] ^ b[k]);
    return diff == 0;
}

QString normEmail(const QString& email)
{
    return email.trimmed().toLower();
}

} // namespace

// ---------------------------------------------------------------- accounts

qint64 DevServer::addAccount(const QString& email, const QString& name, const QString& password)
{
    std::lock_guard lock(m_mutex);
    QByteArray salt(16, Qt::Uninitialized);
    // Fills four 32-bit words, exactly the 16 bytes of the salt; the two sizes must change
    // together.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 4);
    const QByteArray hash = derive(password, salt);
    const QVariant existing = m_db->value(QStringLiteral("SELECT id FROM accounts WHERE email = ?"),
                                          {normEmail(email)});
    // A known e-mail is updated in place with a new name, salt and hash. Its id stays, so
    // memberships and devices that refer to it remain attached, and creating the same account
    // again is harmless to them.
    if (existing.isValid()) {
        m_db->exec(QStringLiteral("UPDATE accounts SET name = ?, salt = ?, hash = ? WHERE id = ?"),
                   {name, salt, hash, existing});
        return existing.toLongLong();
    }
    m_db->exec(QStringLiteral("INSERT INTO accounts(email, name, salt, hash) VALUES(?, ?, ?, ?)"),
               {normEmail(email), name, salt, hash});
    return m_db->lastId();
}

// Gives 0 when no account has this e-mail, since an invalid value converts to 0.
qint64 DevServer::accountId(const QString& email)
{
    std::lock_guard lock(m_mutex);
    return m_db->value(QStringLiteral("SELECT id FROM accounts WHERE email = ?"), {normEmail(email)}).toLongLong();
}

// Gives 0 for an unknown slug; serveAdmin and addWorkspace rely on that to mean "none".
qint64 DevServer::workspaceId(const QString& slug)
{
    std::lock_guard lock(m_mutex);
    return m_db->value(QStringLiteral("SELECT id FROM workspaces WHERE slug = ?"), {slug}).toLongLong();
}

// Creates a pharmacy, or updates the one that already has this slug and keeps its id.
qint64 DevServer::addWorkspace(const QString& slug, const QString& name, const QString& currency,
                               const QJsonObject& account)
{
    std::lock_guard lock(m_mutex);
    // workspaceId locks m_mutex again while it is held here, so the mutex has to stay a recursive
    // one.
    const qint64 existing = workspaceId(slug);
    QJsonObject profile{{QStringLiteral("name"), name}, {QStringLiteral("currency"), currency}};
    if (existing) {
        QJsonObject old = parseObject(m_db->value(QStringLiteral("SELECT profile FROM workspaces WHERE id = ?"),
                                                  {existing}));
        // Merges into the stored profile, so keys other than name and currency survive: an old
        // {name: A, phone: P} given the name B keeps its phone. The account object, in contrast,
        // is replaced as a whole.
        for (auto it = profile.begin(); it != profile.end(); ++it)
            old.insert(it.key(), it.value());
        m_db->exec(QStringLiteral("UPDATE workspaces SET profile = ?, account = ? WHERE id = ?"),
                   {toText(old), toText(account), existing});
        return existing;
    }
    m_db->exec(QStringLiteral("INSERT INTO workspaces(slug, kind, profile, account) VALUES(?, 'pharmacy', ?, ?)"),
               {slug, toText(profile), toText(account)});
    return m_db->lastId();
}

void DevServer::addMember(qint64 workspace, qint64 account, const QString& role, const QStringList& permissions,
                          bool active)
{
    std::lock_guard lock(m_mutex);
    QStringList perms = permissions;
    // An empty list means "the usual set for the role", so a member with no permissions at all
    // cannot be created through this function.
    if (perms.isEmpty())
        perms = (role == QStringLiteral("owner") || role == QStringLiteral("manager")) ? kAllPermissions
                                                                                     : kDefaultPermissions;
    // The values carry no column names, so their order must match the columns of the members
    // table. OR REPLACE lets a repeated call overwrite the row that has the same key.
    m_db->exec(QStringLiteral("INSERT OR REPLACE INTO members VALUES(?, ?, ?, ?, ?)"),
               {workspace, account, role, toText(QJsonArray::fromStringList(perms)), active ? 1 : 0});
    // Member changes travel with the context of the next page; a new sequence
    // number makes a waiting pull notice them.
    nextSeq();
}

void DevServer::setMemberActive(qint64 workspace, qint64 account, bool active)
{
    std::lock_guard lock(m_mutex);
    m_db->exec(QStringLiteral("UPDATE members SET is_active = ? WHERE workspace_id = ? AND account_id = ?"),
               {active ? 1 : 0, workspace, account});
    // Needed for the same reason as in addMember: without a new number a waiting pull would not
    // learn of the change.
    nextSeq();
}

// Derives again with the stored salt and compares the results. An unknown account is simply false.
bool DevServer::checkPassword(qint64 account, const QString& password)
{
    const QVariantMap a = m_db->row(QStringLiteral("SELECT salt, hash FROM accounts WHERE id = ?"), {account});
    if (a.isEmpty())
        return false;
    return sameBytes(derive(password, a.value(QStringLiteral("salt")).toByteArray()),
                     a.value(QStringLiteral("hash")).toByteArray());
}

// Wrong passwords: ten within ten minutes for one e-mail answer 429 for a while.
bool DevServer::throttled(const QString& email)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The key is normalised, so changing the case of the e-mail does not start a new count.
    auto& list = m_failures[normEmail(email)];
    // Entries older than 600 seconds are dropped before counting. With ten failures at seconds 0,
    // 10, up to 90, attempts are refused up to second 600; at 601 the first one expires, nine
    // remain and a password is checked again.
    list.erase(std::remove_if(list.begin(), list.end(), [now](qint64 t) { return now - t > 600; }), list.end());
    return list.size() >= 10;
}

// pair and verify call this only after a password was really checked. Attempts answered with 429
// are not counted, so trying on while blocked does not prolong the block.
void DevServer::countFailure(const QString& email)
{
    m_failures[normEmail(email)].append(QDateTime::currentSecsSinceEpoch());
}

// Finds the device behind a token and fills `auth` with its ids. On false `auth` is left
// untouched, so it must not be read then.
bool DevServer::authenticate(const QString& token, Auth* auth)
{
    if (token.isEmpty())
        return false;
    // Revoked devices are left out, so a token stops working as soon as unpair has marked its row.
    const QVariantMap d = m_db->row(
        QStringLiteral("SELECT id, workspace_id, account_id FROM devices WHERE token_hash = ? AND revoked_at IS NULL"),
        {tokenHash(token)});
    if (d.isEmpty())
        return false;
    auth->device = d.value(QStringLiteral("id")).toLongLong();
    auth->workspace = d.value(QStringLiteral("workspace_id")).toLongLong();
    auth->account = d.value(QStringLiteral("account_id")).toLongLong();
    return true;
}

// For an id without an account the fields are still present, with id 0 and empty texts.
QJsonObject DevServer::userJson(qint64 account)
{
    const QVariantMap a = m_db->row(QStringLiteral("SELECT id, email, name FROM accounts WHERE id = ?"), {account});
    return {{QStringLiteral("id"), a.value(QStringLiteral("id")).toLongLong()},
            {QStringLiteral("email"), a.value(QStringLiteral("email")).toString()},
            {QStringLiteral("name"), a.value(QStringLiteral("name")).toString()}};
}

QJsonObject DevServer::workspaceJson(qint64 ws)
{
    const QVariantMap w = m_db->row(QStringLiteral("SELECT * FROM workspaces WHERE id = ?"), {ws});
    QJsonObject o = parseObject(w.value(QStringLiteral("profile")));
    // Set after the profile was loaded, so the columns win over keys of the same name inside the
    // profile text.
    o.insert(QStringLiteral("id"), ws);
    o.insert(QStringLiteral("slug"), w.value(QStringLiteral("slug")).toString());
    o.insert(QStringLiteral("kind"), w.value(QStringLiteral("kind")).toString());
    return o;
}

// "account" here is the JSON column of the workspace, written by addWorkspace, and not a sign-in
// account.
QJsonObject DevServer::accountJson(qint64 ws)
{
    return parseObject(m_db->value(QStringLiteral("SELECT account FROM workspaces WHERE id = ?"), {ws}));
}

// Inactive members are included and told apart by is_active; pair and verify, by contrast, accept
// only active ones.
QJsonArray DevServer::membersJson(qint64 ws)
{
    QJsonArray out;
    const auto rows = m_db->rows(QStringLiteral(
        "SELECT a.id, a.name, a.email, m.role, m.permissions, m.is_active FROM members m "
        "JOIN accounts a ON a.id = m.account_id WHERE m.workspace_id = ? ORDER BY a.id"), {ws});
    for (const auto& r : rows)
        out.append(QJsonObject{{QStringLiteral("id"), r.value(QStringLiteral("id")).toLongLong()},
                               {QStringLiteral("name"), r.value(QStringLiteral("name")).toString()},
                               {QStringLiteral("email"), r.value(QStringLiteral("email")).toString()},
                               {QStringLiteral("role"), r.value(QStringLiteral("role")).toString()},
                               {QStringLiteral("permissions"), parseArray(r.value(QStringLiteral("permissions")))},
                               {QStringLiteral("is_active"), r.value(QStringLiteral("is_active")).toLongLong() != 0}});
    return out;
}

// Signs a device in: throttle, password, choice of pharmacy, then a new token. Each stage returns
// its own error, and the device row is written only when all have passed, so a failed attempt
// leaves nothing but its counted failure.
DevServer::Reply DevServer::pair(const QJsonObject& body)
{
    const QString email = normEmail(body.value(QStringLiteral("email")).toString());
    const QString password = body.value(QStringLiteral("password")).toString();
    const QString kind = body.value(QStringLiteral("kind")).toString(QStringLiteral("pharmacy"));
    // Comes before the password check, so a blocked e-mail does not cost a key derivation.
    if (throttled(email))
        return fail(429, {});
    const qint64 account = m_db->value(QStringLiteral("SELECT id FROM accounts WHERE email = ?"), {email}).toLongLong();
    // An unknown e-mail and a wrong password get the same answer and are both counted, so the
    // reply does not say which of the two was wrong.
    if (!account || !checkPassword(account, password)) {
        countFailure(email);
        return fail(422, QStringLiteral("البريد أو كلمة المرور غير صحيحة."),
                    {{QStringLiteral("reason"), QStringLiteral("invalid")}});
    }
    // Only active memberships in workspaces of the requested kind count; the default kind is
    // "pharmacy".
    const auto memberships = m_db->rows(QStringLiteral(
        "SELECT w.id, w.slug, w.profile FROM members m JOIN workspaces w ON w.id = m.workspace_id "
        "WHERE m.account_id = ? AND m.is_active = 1 AND w.kind = ? ORDER BY w.id"), {account, kind});
    if (memberships.isEmpty())
        return fail(422, QStringLiteral("هذا الحساب لا يتبع أي صيدلية."),
                    {{QStringLiteral("reason"), QStringLiteral("not_member")}});
    qint64 ws = 0;
    // Read through textOf because the choice may come as a slug or as an id, and an id may be a
    // JSON number: 3 becomes "3" and is compared with the id as text.
    const QString choice = textOf(body.value(QStringLiteral("workspace")));
    if (!choice.isEmpty()) {
        for (const auto& m : memberships)
            if (m.value(QStringLiteral("slug")).toString() == choice
                || m.value(QStringLiteral("id")).toString() == choice)
                ws = m.value(QStringLiteral("id")).toLongLong();
        if (!ws)
            return fail(422, QStringLiteral("هذا الحساب لا يتبع هذه الصيدلية."),
                        {{QStringLiteral("reason"), QStringLiteral("not_member")}});
    } else if (memberships.size() > 1) {
        // Several pharmacies and no choice: 409 carries the list, and the client has to call again
        // with "workspace" set to a slug or id from it. No token has been made at this point.
        QJsonArray list;
        for (const auto& m : memberships)
            list.append(QJsonObject{{QStringLiteral("id"), m.value(QStringLiteral("id")).toLongLong()},
                                    {QStringLiteral("slug"), m.value(QStringLiteral("slug")).toString()},
                                    {QStringLiteral("name"),
                                     parseObject(m.value(QStringLiteral("profile"))).value(QStringLiteral("name"))}});
        return fail(409, QStringLiteral("اختر الصيدلية."), {{QStringLiteral("pharmacies"), list}});
    } else {
        ws = memberships.first().value(QStringLiteral("id")).toLongLong();
    }
    QByteArray raw(32, Qt::Uninitialized);
    // Eight 32-bit words fill the 32 bytes. In URL-safe Base64 without padding they become a token
    // of 43 characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), 8);
    const QString token = QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Only the hash goes into the database. The token itself is given out once, in the answer
    // below, and cannot be recovered later; a client that loses it has to pair again.
    m_db->exec(QStringLiteral("INSERT INTO devices(workspace_id, account_id, name, platform, app_version, token_hash, "
                              "created_at) VALUES(?, ?, ?, ?, ?, ?, ?)"),
               {ws, account, body.value(QStringLiteral("device_name")).toString(),
                body.value(QStringLiteral("platform")).toString(), body.value(QStringLiteral("app_version")).toString(),
                tokenHash(token), nowText()});
    // Must directly follow the insert, as another insert through m_db would change the last id.
    const qint64 device = m_db->lastId();
    return answer(200, {{QStringLiteral("token"), token},
                        {QStringLiteral("device_id"), device},
                        {QStringLiteral("workspace"), workspaceJson(ws)},
                        {QStringLiteral("user"), userJson(account)}});
}

// Checks a member's password on a device that is already paired. The pharmacy comes from the
// device's token and not from the body, and no new device or token is made. Failures go into the
// same count as those of pair, so both together lead to the 429.
DevServer::Reply DevServer::verify(const Auth& auth, const QJsonObject& body)
{
    const QString email = normEmail(body.value(QStringLiteral("email")).toString());
    if (throttled(email))
        return fail(429, {});
    const qint64 account = m_db->value(QStringLiteral("SELECT id FROM accounts WHERE email = ?"), {email}).toLongLong();
    if (!account || !checkPassword(account, body.value(QStringLiteral("password")).toString())) {
        countFailure(email);
        return fail(422, QStringLiteral("البريد أو كلمة المرور غير صحيحة."),
                    {{QStringLiteral("reason"), QStringLiteral("invalid")}});
    }
    const QVariantMap m = m_db->row(
        QStringLiteral("SELECT role, permissions FROM members WHERE workspace_id = ? AND account_id = ? AND is_active = 1"),
        {auth.workspace, account});
    // Reached with a correct password, so this is not counted as a failure: the account exists but
    // is no active member of this device's pharmacy.
    if (m.isEmpty())
        return fail(422, QStringLiteral("هذا الحساب لا يتبع هذه الصيدلية."),
                    {{QStringLiteral("reason"), QStringLiteral("not_member")}});
    return answer(200, {{QStringLiteral("user"), userJson(account)},
                        {QStringLiteral("role"), m.value(QStringLiteral("role")).toString()},
                        {QStringLiteral("permissions"), parseArray(m.value(QStringLiteral("permissions")))}});
}

// Marks the device as revoked and keeps its row. Other devices of the same account or pharmacy are
// not affected.
DevServer::Reply DevServer::unpair(const Auth& auth)
{
    m_db->exec(QStringLiteral("UPDATE devices SET revoked_at = ? WHERE id = ?"), {nowText(), auth.device});
    return answer(200, {{QStringLiteral("ok"), true}});
}

} // namespace desk
