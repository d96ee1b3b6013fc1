#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace desk;
using desk::testing::FakePlatform;
using desk::testing::SignedInDesk;

namespace {

QVariantMap linkEntry(bool withToken = false)
{
    QVariantMap link { { "server", "http://127.0.0.1:9" }, { "device_id", "12" },
                       { "linked_at", "2026-03-01T10:00:00" } };
    if (withToken)
        link.insert("token", "tok-in-the-clear");
    return link;
}

// A store in the fake's application-data folder, prepared before the session reads it.
std::unique_ptr<LocalDb> storeOf(FakePlatform& platform) { return LocalDb::open(platform.appDataFolder()); }

} // namespace

TEST(DeskRestore, WithoutLinkStaysInSetup)
{
    FakePlatform platform;
    auto desk = Desk::boot(platform);
    EXPECT_EQ(desk->stage(), Stage::setup);
    EXPECT_EQ(desk->api(), nullptr);
    EXPECT_EQ(desk->pending(), 0);
    EXPECT_EQ(desk->deviceNo(), 0);
    EXPECT_TRUE(desk->workspace().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(platform.appDataFolder() + "/" + LocalDb::kFileName));
}

TEST(DeskRestore, LinkWithoutWorkspaceLocksWithDefaults)
{
    FakePlatform platform;
    platform.secrets.insert(Desk::kTokenKey, "device-token-1");
    storeOf(platform)->putJson("link", linkEntry());

    auto desk = Desk::boot(platform);
    EXPECT_EQ(desk->stage(), Stage::locked);
    ASSERT_NE(desk->api(), nullptr);
    EXPECT_EQ(desk->api()->server(), "http://127.0.0.1:9");
    EXPECT_EQ(desk->api()->token(), "device-token-1");
    EXPECT_EQ(desk->api()->version(), "3.6.0");
    EXPECT_EQ(desk->deviceId(), "12");
    EXPECT_EQ(desk->deviceNo(), 12);
    EXPECT_TRUE(desk->workspace().isEmpty());
    EXPECT_TRUE(desk->members().isEmpty());
    EXPECT_TRUE(desk->account().isEmpty());
    EXPECT_TRUE(desk->syncLog().isEmpty());
    EXPECT_FALSE(desk->lastSync().isValid());
    EXPECT_EQ(desk->currency(), "SYP");
    EXPECT_EQ(Money::currency(), "SYP");
    EXPECT_EQ(desk->db().workspaceId(), 0);
    EXPECT_TRUE(desk->user().isEmpty());
}

TEST(DeskRestore, LinkWithEverythingSaved)
{
    FakePlatform platform;
    platform.secrets.insert(Desk::kTokenKey, "device-token-1");
    {
        auto db = storeOf(platform);
        db->putJson("link", linkEntry());
        db->putJson("workspace", QVariantMap { { "id", 42 }, { "name", "صيدلية النور" }, { "currency", "USD" } });
        db->putJson("members", QVariantMap { { "list", QVariantList { SignedInDesk::member(5, "منى", "owner") } } });
        db->put("last_sync", "2026-03-02T08:30:15");
        db->putJson("account", QVariantMap { { "second_currency", "SYP" }, { "rate", 13000 } });
        db->putJson("sync_log", QVariantMap { { "list", QVariantList { QVariantMap { { "ok", true } } } } });
        db->setWorkspaceId(42);
        db->insert("ph_customers", { { "name", "زبون" } });
    }

    auto desk = Desk::boot(platform);
    EXPECT_EQ(desk->stage(), Stage::locked);
    EXPECT_EQ(desk->wsName(), "صيدلية النور");
    EXPECT_EQ(desk->currency(), "USD");
    EXPECT_EQ(Money::currency(), "USD");
    EXPECT_EQ(desk->db().workspaceId(), 42);
    ASSERT_EQ(desk->members().size(), 1);
    EXPECT_EQ(desk->memberName(5), "منى");
    EXPECT_EQ(desk->lastSync(), QDateTime(QDate(2026, 3, 2), QTime(8, 30, 15)));
    EXPECT_EQ(desk->secondCurrency(), "SYP");
    EXPECT_DOUBLE_EQ(desk->rate(), 13000);
    EXPECT_EQ(desk->syncLog().size(), 1);
    EXPECT_EQ(desk->pending(), 1);
    Money::setCurrency("SYP");
}

TEST(DeskRestore, UnreadableLastSyncIsNone)
{
    FakePlatform platform;
    {
        auto db = storeOf(platform);
        db->putJson("link", linkEntry());
        db->put("last_sync", "yesterday");
    }
    EXPECT_FALSE(Desk::boot(platform)->lastSync().isValid());
}

TEST(DeskRestore, TokenLeftInTheDatabaseMovesToTheCredentialStore)
{
    FakePlatform platform;
    storeOf(platform)->putJson("link", linkEntry(true));

    auto desk = Desk::boot(platform);
    ASSERT_NE(desk->api(), nullptr);
    EXPECT_EQ(desk->api()->token(), "tok-in-the-clear");
    EXPECT_EQ(platform.secrets.value(Desk::kTokenKey), "tok-in-the-clear");
    const auto link = desk->db().getJson("link");
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->contains("token"));
    EXPECT_EQ(link->value("device_id").toString(), "12");
}

TEST(DeskRestore, WithoutCredentialStoreTheTokenGoesToAUserOnlyFile)
{
    FakePlatform platform;
    platform.secretsWork = false;
    storeOf(platform)->putJson("link", linkEntry(true));

    {
        auto desk = Desk::boot(platform);
        EXPECT_EQ(desk->api()->token(), "tok-in-the-clear");
        EXPECT_FALSE(desk->db().getJson("link")->contains("token"));
    }
    const QString file = platform.appDataFolder() + "/secrets.json";
    ASSERT_TRUE(QFileInfo::exists(file));
#ifndef Q_OS_WIN // Windows keeps it in the user's own profile; Qt reads no Unix bits there
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
#endif
    // The next start finds it there.
    EXPECT_EQ(Desk::boot(platform)->api()->token(), "tok-in-the-clear");
}

TEST(DeskRestore, DamagedEntriesCountAsAbsent)
{
    FakePlatform platform;
    {
        auto db = storeOf(platform);
        db->putJson("link", linkEntry());
        db->put("workspace", "{not json");
        db->put("members", "[1, 2]");
    }
    auto desk = Desk::boot(platform);
    EXPECT_EQ(desk->stage(), Stage::locked);
    EXPECT_TRUE(desk->workspace().isEmpty());
    EXPECT_TRUE(desk->members().isEmpty());
    EXPECT_EQ(desk->currency(), "SYP");
}

TEST(DeskRestore, AnnouncesNothing)
{
    FakePlatform platform;
    storeOf(platform)->putJson("link", linkEntry());
    Desk desk(storeOf(platform), &platform);
    QSignalSpy spy(&desk, &Desk::changed);
    desk.restore();
    EXPECT_EQ(desk.stage(), Stage::locked);
    EXPECT_EQ(spy.count(), 0);
}

TEST(DeskBoot, NotificationsAreSetUpAndClicksAnnounce)
{
    FakePlatform platform;
    auto desk = Desk::boot(platform);
    EXPECT_EQ(platform.initNames, QStringList { "Velmora Pharmacy" });
    EXPECT_TRUE(desk->alerts().ready());

    QSignalSpy spy(desk.get(), &Desk::changed);
    EXPECT_FALSE(desk->notificationClicked());
    platform.click("notice-1");
    EXPECT_TRUE(desk->notificationClicked());
    EXPECT_EQ(spy.count(), 1);
    desk->clearNotificationClicked();
    EXPECT_FALSE(desk->notificationClicked());

    desk->alerts().show("عنوان", "نص");
    ASSERT_EQ(platform.notifications.size(), 1);
    EXPECT_EQ(platform.notifications[0].title, "عنوان");
}

TEST(DeskBoot, WithoutNotificationsShowIsSilent)
{
    FakePlatform platform;
    platform.notificationsWork = false;
    auto desk = Desk::boot(platform);
    EXPECT_FALSE(desk->alerts().ready());
    desk->alerts().show("عنوان", "نص");
    EXPECT_TRUE(platform.notifications.isEmpty());
}

TEST(DeskBoot, ClickAfterTheSessionIsGoneDoesNothing)
{
    FakePlatform platform;
    Desk::boot(platform).reset();
    platform.click(); // must not touch the destroyed session
    SUCCEED();
}

TEST(DeskBoot, ARunThatNeverClosedIsToldAtTheNextStartAndLogged)
{
    FakePlatform platform;
    // A clean run leaves nothing behind.
    {
        auto first = Desk::boot(platform);
        EXPECT_FALSE(first->endedUnexpectedly());
        EXPECT_FALSE(first->db().get(Desk::kRunningKey).isNull());
    }
    auto second = Desk::boot(platform);
    EXPECT_FALSE(second->endedUnexpectedly());
    EXPECT_TRUE(second->syncLog().isEmpty());

    second.reset();
    // A run cut off (a crash: the session never ended) left its mark in the store.
    storeOf(platform)->put(Desk::kRunningKey, "2026-03-01T10:00:00");
    auto third = Desk::boot(platform);
    EXPECT_TRUE(third->endedUnexpectedly());
    ASSERT_EQ(third->syncLog().size(), 1);
    EXPECT_EQ(third->syncLog()[0].toMap().value("type"), "ended");
    EXPECT_FALSE(Desk::unexpectedEndText().isEmpty());
    third->clearEndedUnexpectedly();
    EXPECT_FALSE(third->endedUnexpectedly());
    third.reset();
    EXPECT_FALSE(Desk::boot(platform)->endedUnexpectedly());
}

TEST(DeskBoot, InitialValues)
{
    PinnedClock clock(QDateTime(QDate(2026, 5, 1), QTime(9, 0)));
    FakePlatform platform;
    auto desk = Desk::boot(platform);
    EXPECT_EQ(desk->syncState(), SyncState::idle);
    EXPECT_EQ(desk->lastActivity(), Clock::now());
    EXPECT_EQ(desk->signInBlockedUntil(), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    EXPECT_EQ(desk->failedSignIns(), 0);
    EXPECT_FALSE(desk->progress().has_value());
    EXPECT_FALSE(desk->updateOffer().has_value());
    EXPECT_EQ(desk->unread(), 0);
    EXPECT_EQ(desk->kind(), "pharmacy");
    EXPECT_EQ(desk->productInfo().title, "فيلمورا للصيدليات");
    EXPECT_EQ(desk->productInfo().shortName, "Pharmacy");
}

// The permission matrix: every key for each kind of member.
struct PermissionCase
{
    const char* name;
    QString role;
    std::optional<QStringList> list;
    QStringList allowed;
};

class PermissionMatrix : public ::testing::TestWithParam<PermissionCase>
{
};

TEST_P(PermissionMatrix, CanOfEveryKey)
{
    const PermissionCase& c = GetParam();
    SignedInDesk session(c.role, c.list);
    for (const QString& key : permissionKeys())
        EXPECT_EQ(session->can(key), c.allowed.contains(key)) << key.toStdString();
    EXPECT_EQ(session->permissions(), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Roles, PermissionMatrix,
    ::testing::Values(
        PermissionCase { "owner", "owner", std::nullopt, permissionKeys() },
        PermissionCase { "owner_with_short_list", "owner", QStringList { "till" }, permissionKeys() },
        PermissionCase { "manager_with_short_list", "manager", QStringList { "till" }, permissionKeys() },
        PermissionCase { "assistant_without_list", "assistant", std::nullopt, defaultPermissions() },
        PermissionCase { "assistant_with_list", "assistant", QStringList { "price", "stock", "reports" },
                         QStringList { "price", "stock", "reports" } },
        PermissionCase { "assistant_with_empty_list", "assistant", QStringList {}, QStringList {} },
        PermissionCase { "unknown_role_without_list", "cashier", std::nullopt, defaultPermissions() }),
    [](const ::testing::TestParamInfo<PermissionCase>& info) { return std::string(info.param.name); });

TEST(DeskRoles, UserMatchingNoMember)
{
    SignedInDesk session;
    session->setMembers({ SignedInDesk::member(99, "غيره", "owner") });
    EXPECT_EQ(session->userRole(), "");
    EXPECT_FALSE(session->isDoctor());
    EXPECT_FALSE(session->isOwner());
    EXPECT_EQ(session->permissions(), defaultPermissions());
    EXPECT_EQ(session->roleLabel(), "مساعد صيدلي");
}

TEST(DeskRoles, LabelsAndFlags)
{
    struct Case
    {
        QString role;
        QString label;
        bool owner;
        bool doctor;
    };
    const Case cases[] = {
        { "owner", "الصيدلي (المالك)", true, true },
        { "manager", "صيدلي", false, true },
        { "assistant", "مساعد صيدلي", false, false },
        { "", "مساعد صيدلي", false, false },
    };
    SignedInDesk session;
    for (const Case& c : cases) {
        session.setRole(c.role);
        EXPECT_EQ(session->userRole(), c.role);
        EXPECT_EQ(session->roleLabel(), c.label) << c.role.toStdString();
        EXPECT_EQ(session->isOwner(), c.owner) << c.role.toStdString();
        EXPECT_EQ(session->isDoctor(), c.doctor) << c.role.toStdString();
    }
}

TEST(DeskRoles, MemberIdsMatchAcrossNumberAndText)
{
    SignedInDesk session("manager");
    // Members from JSON carry numbers as doubles; the user id may arrive as text.
    session->setMembers({ QVariantMap { { "id", 1.0 }, { "name", "أحمد" }, { "role", "manager" } },
                          QVariantMap { { "id", "2" }, { "name", "سارة" }, { "role", "assistant" } } });
    session->setUser({ { "id", "1" }, { "name", "أحمد" } });
    EXPECT_TRUE(session->isDoctor());
    EXPECT_EQ(session->userId(), "1");
    EXPECT_EQ(session->memberName(2), "سارة");
    EXPECT_EQ(session->memberName(qint64(2)), "سارة");
    EXPECT_EQ(session->memberName("1"), "أحمد");
    EXPECT_EQ(session->memberName(3), "");
    EXPECT_EQ(session->memberName(QVariant()), "");
}

TEST(DeskAccessors, PaymentMethods)
{
    using Methods = QList<std::pair<QString, QString>>;
    const Methods cashOnly { { "cash", "نقداً" } };
    struct Case
    {
        const char* name;
        QVariantMap account;
        Methods expected;
    };
    const Case cases[] = {
        { "absent", {}, cashOnly },
        { "not an object", { { "payment_methods", "cash,card" } }, cashOnly },
        { "a list", { { "payment_methods", QVariantList { "cash", "card" } } }, cashOnly },
        { "empty object", { { "payment_methods", QVariantMap {} } }, cashOnly },
        { "real object in the server's order",
          { { "payment_methods", QVariantMap { { "cash", "نقداً" }, { "card", "بطاقة" }, { "wallet", "محفظة" } } },
            { "payment_methods_order", QVariantList { "wallet", "cash", "card" } } },
          { { "wallet", "محفظة" }, { "cash", "نقداً" }, { "card", "بطاقة" } } },
        { "null label",
          { { "payment_methods", QVariantMap { { "cash", "نقداً" }, { "bank", QVariant() } } },
            { "payment_methods_order", QVariantList { "cash", "bank" } } },
          { { "cash", "نقداً" }, { "bank", "" } } },
        { "order naming unknown keys",
          { { "payment_methods", QVariantMap { { "b", "ب" }, { "a", "أ" } } },
            { "payment_methods_order", QVariantList { "z", "b" } } },
          { { "b", "ب" }, { "a", "أ" } } },
    };
    SignedInDesk session;
    for (const Case& c : cases) {
        session->setAccount(c.account);
        EXPECT_EQ(session->paymentMethods(), c.expected) << c.name;
    }
}

TEST(DeskAccessors, CurrenciesAndRate)
{
    SignedInDesk session;
    session->setWorkspace({ { "id", 3 }, { "currency", "" } });
    EXPECT_EQ(session->currency(), "SYP");
    session->setWorkspace({ { "id", 3 }, { "currency", "USD" } });
    EXPECT_EQ(session->currency(), "USD");
    EXPECT_EQ(Money::currency(), "USD");
    EXPECT_EQ(session->db().workspaceId(), 3);

    session->setAccount({});
    EXPECT_EQ(session->secondCurrency(), "");
    EXPECT_DOUBLE_EQ(session->rate(), 0);
    session->setAccount({ { "second_currency", "SYP" }, { "rate", "14500.5" } });
    EXPECT_EQ(session->secondCurrency(), "SYP");
    EXPECT_DOUBLE_EQ(session->rate(), 14500.5);
    Money::setCurrency("SYP");
}

TEST(DeskAccessors, DeviceNo)
{
    const std::pair<QString, qint64> cases[] = { { "12", 12 }, { "", 0 }, { "abc", 0 }, { " 7 ", 7 } };
    SignedInDesk session;
    for (const auto& [id, no] : cases) {
        session->setDeviceId(id);
        EXPECT_EQ(session->deviceNo(), no) << id.toStdString();
    }
}

TEST(DeskAccessors, UserNameEmptyWhenNobodySignedIn)
{
    SignedInDesk session;
    EXPECT_EQ(session->userName(), "أحمد");
    session->setUser({});
    EXPECT_EQ(session->userName(), "");
    EXPECT_EQ(session->userRole(), "");
}

TEST(DeskActions, LockForgetsTheUserAndAnnouncesOnce)
{
    SignedInDesk session;
    QSignalSpy spy(&session.desk(), &Desk::changed);
    session->lock();
    EXPECT_EQ(session->stage(), Stage::locked);
    EXPECT_TRUE(session->user().isEmpty());
    EXPECT_FALSE(session->can("price"));
    EXPECT_EQ(spy.count(), 1);
}

TEST(DeskActions, ActivityTakesTheClock)
{
    PinnedClock clock(QDateTime(QDate(2026, 5, 1), QTime(9, 0)));
    SignedInDesk session;
    Clock::advance(65'000);
    session->activity();
    EXPECT_EQ(session->lastActivity(), QDateTime(QDate(2026, 5, 1), QTime(9, 1, 5)));
}

// A credential store that does not answer at start: the device stays linked,
// locked and offline, says why, and sends nothing unsigned (an unsigned request
// is answered 401, which would unlink it). Once the store answers, it syncs.
TEST(DeskRestore, WithoutItsTokenTheDeviceStaysLinkedLockedAndOffline)
{
    FakePlatform platform;
    platform.secrets.insert(Desk::kTokenKey, "device-token-1");
    storeOf(platform)->putJson("link", linkEntry());
    platform.secretsWork = false;

    auto desk = Desk::boot(platform);
    EXPECT_EQ(desk->stage(), Stage::locked);
    ASSERT_NE(desk->api(), nullptr);
    EXPECT_TRUE(desk->api()->token().isEmpty());
    EXPECT_TRUE(desk->api()->signedOnly());
    EXPECT_EQ(desk->syncState(), SyncState::offline);
    EXPECT_EQ(desk->syncError(), Api::noTokenMessage());
    EXPECT_EQ(desk->lockMessage(), Api::noTokenMessage());
    EXPECT_TRUE(desk->db().getJson("link"));
}

// A first download that never ended leads back to it after a restart.
TEST(DeskRestore, AnUnfinishedFirstDownloadStaysInSetup)
{
    FakePlatform platform;
    platform.secrets.insert(Desk::kTokenKey, "device-token-1");
    {
        auto db = storeOf(platform);
        db->putJson("link", linkEntry());
        db->put("first_sync", "pending");
    }
    auto desk = Desk::boot(platform);
    EXPECT_EQ(desk->stage(), Stage::setup);
    EXPECT_TRUE(desk->firstSyncPending());
    ASSERT_NE(desk->api(), nullptr);
    EXPECT_EQ(desk->api()->token(), "device-token-1");
}
