// Secrets at rest: remembered passwords are a salted, slow hash with its
// iteration count beside it (earlier forms are taken once and written anew),
// and neither the device token nor a password is ever readable in the database
// file, its log or its backup copies.
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/desk_link.h"
#include "desk/core/session/tests/server_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

using namespace desk;
using desk::testing::DeskProbe;
using desk::testing::FakePlatform;
using desk::testing::settle;
using desk::testing::SignedInDesk;
using desk::testing::wait;

namespace {

const QString kEmail = QStringLiteral("ahmad@example.com");

QVariantMap entryOf(Desk& desk, const QString& email) { return desk.db().getJson(DeskProbe::_pwKey(email)).value_or(QVariantMap()); }

// The files under `folder` (recursively) whose bytes contain `secret`, in UTF-8 or UTF-16.
QStringList filesHolding(const QString& folder, const QString& secret)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
        if (bytes.contains(secret.toUtf8()) || bytes.contains(utf16))
            out << QDir(folder).relativeFilePath(path);
    }
    return out;
}

} // namespace

TEST(RememberedPasswords, Pbkdf2Sha256OfTheStandardVectors)
{
    // RFC 7914, section 11 (PBKDF2-HMAC-SHA-256, "password" with salt "salt").
    EXPECT_EQ(QByteArray::fromBase64(DeskProbe::_pbkdf2("password", "c2FsdA==", 1).toLatin1()).toHex(),
              "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
    EXPECT_EQ(QByteArray::fromBase64(DeskProbe::_pbkdf2("password", "c2FsdA==", 4096).toLatin1()).toHex(),
              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

TEST(RememberedPasswords, OnlySaltAndSlowHashWithItsCount)
{
    SignedInDesk session;
    DeskProbe(session.desk())._rememberPassword(kEmail, "سرّ المرور 123", { { "id", 1 }, { "email", kEmail } });
    const QVariantMap entry = entryOf(session.desk(), kEmail);
    EXPECT_EQ(entry.value("kdf").toString(), "pbkdf2-sha256");
    EXPECT_EQ(entry.value("iter").toInt(), DeskLink::kPasswordIterations);
    EXPECT_GE(DeskLink::kPasswordIterations, 100'000);
    EXPECT_EQ(QByteArray::fromBase64(entry.value("salt").toString().toLatin1()).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(entry.value("hash").toString().toLatin1()).size(), 32);
    EXPECT_EQ(QSet<QString>(entry.keyBegin(), entry.keyEnd()), (QSet<QString> { "kdf", "iter", "salt", "hash", "user" }));
    EXPECT_FALSE(session.db().get(DeskProbe::_pwKey(kEmail)).toString().contains("سرّ المرور"));
    EXPECT_EQ(DeskProbe::_checkPassword(entry, kEmail, "سرّ المرور 123"), DeskLink::PasswordCheck::Match);
    EXPECT_EQ(DeskProbe::_checkPassword(entry, kEmail, "سرّ المرور 124"), DeskLink::PasswordCheck::NoMatch);
}

TEST(RememberedPasswords, TheEarlierFormIsTakenOnceAndWrittenAnew)
{
    SignedInDesk session;
    session->lock();
    const QString salt = "c2FsdHNhbHRzYWx0c2FsdA==";
    session.db().putJson(DeskProbe::_pwKey(kEmail), QVariantMap { { "salt", salt },
                                                             { "hash", DeskProbe::_hash(kEmail, "old-pass", salt) },
                                                             { "user", QVariantMap { { "id", 1 }, { "email", kEmail } } } });
    EXPECT_EQ(DeskProbe::_checkPassword(entryOf(session.desk(), kEmail), kEmail, "wrong"), DeskLink::PasswordCheck::NoMatch);
    EXPECT_EQ(DeskProbe::_checkPassword(entryOf(session.desk(), kEmail), kEmail, "old-pass"), DeskLink::PasswordCheck::MatchOutdated);

    wait(session->signIn(" AHMAD@example.com", "old-pass")); // offline: the device has no server client
    EXPECT_EQ(session->stage(), Stage::ready);
    const QVariantMap upgraded = entryOf(session.desk(), kEmail);
    EXPECT_EQ(upgraded.value("kdf").toString(), "pbkdf2-sha256");
    EXPECT_EQ(upgraded.value("iter").toInt(), DeskLink::kPasswordIterations);
    EXPECT_NE(upgraded.value("salt").toString(), salt);
    EXPECT_EQ(upgraded.value("user").toMap().value("id").toInt(), 1);
    EXPECT_EQ(DeskProbe::_checkPassword(upgraded, kEmail, "old-pass"), DeskLink::PasswordCheck::Match);

    // The next sign-in reads the new form and leaves it as it is.
    session->lock();
    wait(session->signIn(kEmail, "old-pass"));
    EXPECT_EQ(session->stage(), Stage::ready);
    EXPECT_EQ(entryOf(session.desk(), kEmail).value("salt"), upgraded.value("salt"));
    settle(session.desk());
}

TEST(RememberedPasswords, ALowerCountIsRaisedAtTheNextSignIn)
{
    SignedInDesk session;
    session->lock();
    const QString salt = "c2FsdHNhbHRzYWx0c2FsdA==";
    session.db().putJson(DeskProbe::_pwKey(kEmail), QVariantMap { { "kdf", "pbkdf2-sha256" }, { "iter", 1000 }, { "salt", salt },
                                                             { "hash", DeskProbe::_pbkdf2("pw", salt, 1000) },
                                                             { "user", QVariantMap { { "id", 1 } } } });
    wait(session->signIn(kEmail, "pw"));
    EXPECT_EQ(session->stage(), Stage::ready);
    EXPECT_EQ(entryOf(session.desk(), kEmail).value("iter").toInt(), DeskLink::kPasswordIterations);
    settle(session.desk());
}

TEST(RememberedPasswords, DamagedOrUnknownEntriesNeverMatch)
{
    const QString salt = "c2FsdHNhbHRzYWx0c2FsdA==";
    const QString hash = DeskProbe::_pbkdf2("pw", salt, 1000);
    struct Case
    {
        const char* name;
        QVariantMap entry;
    };
    const Case cases[] = {
        { "no count", { { "kdf", "pbkdf2-sha256" }, { "salt", salt }, { "hash", hash } } },
        { "count 0", { { "kdf", "pbkdf2-sha256" }, { "iter", 0 }, { "salt", salt }, { "hash", hash } } },
        { "negative count", { { "kdf", "pbkdf2-sha256" }, { "iter", -1000 }, { "salt", salt }, { "hash", hash } } },
        // Beyond the bound: refused at once rather than hashing for hours.
        { "huge count", { { "kdf", "pbkdf2-sha256" }, { "iter", 1e12 }, { "salt", salt }, { "hash", hash } } },
        { "count as text", { { "kdf", "pbkdf2-sha256" }, { "iter", "many" }, { "salt", salt }, { "hash", hash } } },
        { "unknown kdf", { { "kdf", "md5" }, { "iter", 1000 }, { "salt", salt }, { "hash", hash } } },
        { "no salt", { { "kdf", "pbkdf2-sha256" }, { "iter", 1000 }, { "hash", hash } } },
        { "no hash", { { "kdf", "pbkdf2-sha256" }, { "iter", 1000 }, { "salt", salt } } },
        { "empty old form", { { "salt", "" }, { "hash", "" } } },
        { "cut hash", { { "kdf", "pbkdf2-sha256" }, { "iter", 1000 }, { "salt", salt }, { "hash", hash.left(20) } } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeskProbe::_checkPassword(c.entry, kEmail, "pw"), DeskLink::PasswordCheck::NoMatch) << c.name;
    EXPECT_EQ(DeskProbe::_checkPassword({ { "kdf", "pbkdf2-sha256" }, { "iter", 1000 }, { "salt", salt }, { "hash", hash } }, kEmail,
                                   "pw"),
              DeskLink::PasswordCheck::MatchOutdated);
}

class SecretsAtRest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.start();
        ws = server.addWorkspace("al-noor", "صيدلية النور", "SYP");
        server.addMember(ws, server.addAccount("mona@noor.test", "منى", kOwnerPassword), "owner");
        server.addMember(ws, server.addAccount("sara@noor.test", "سارة", kAssistantPassword), "assistant");
    }

    static constexpr const char* kOwnerPassword = "Owner-Pass-7731";
    static constexpr const char* kAssistantPassword = "Sara-Pass-4410";
    DevServer server;
    qint64 ws = 0;
};

TEST_F(SecretsAtRest, NeitherTokenNorPasswordInTheDatabaseOrItsBackups)
{
    FakePlatform platform;
    QString token;
    {
        auto desk = Desk::boot(platform);
        ASSERT_FALSE(wait(desk->link("mona@noor.test", server.baseUrl(), kOwnerPassword)).has_value());
        wait(desk->firstSync());
        settle(*desk);
        token = desk->api()->token();
        ASSERT_FALSE(token.isEmpty());
        // A second user signs in online, so the device remembers a second password.
        desk->lock();
        wait(desk->signIn("sara@noor.test", kAssistantPassword));
        ASSERT_EQ(desk->stage(), Stage::ready);
        desk->db().insert("ph_customers", { { "name", "أبو سامر" } });
        wait(desk->syncNow());
        settle(*desk);
        desk->backupBeforeUpdate();
        wait(desk->backup());
    }
    // An earlier build kept the token in the "link" entry: the next start moves it out.
    {
        auto db = LocalDb::open(platform.appDataFolder());
        QVariantMap link = *db->getJson("link");
        link.insert("token", token);
        db->putJson("link", link);
    }
    platform.secrets.clear();
    const QString documents = platform.documentsFolder();
    {
        auto desk = Desk::boot(platform);
        EXPECT_EQ(desk->api()->token(), token);
        desk->backupBeforeUpdate();
        settle(*desk);
        // While the program runs (a power cut now leaves the files as they are).
        EXPECT_EQ(filesHolding(platform.appDataFolder(), token), QStringList()) << "in the running program's files";
    }
    ASSERT_TRUE(QDirIterator(documents, { "*.db" }, QDir::Files, QDirIterator::Subdirectories).hasNext()) << "no backup was written";
    for (const QString& secret : { token, QString::fromLatin1(kOwnerPassword), QString::fromLatin1(kAssistantPassword) }) {
        EXPECT_EQ(filesHolding(platform.appDataFolder(), secret), QStringList()) << "in the data folder";
        EXPECT_EQ(filesHolding(documents, secret), QStringList()) << "in the backups";
    }
    // The token sits in the credential store only.
    EXPECT_EQ(platform.secrets.value(Desk::kTokenKey), token);
}
