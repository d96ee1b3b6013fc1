// Linking the device, signing in and out, revoked links and unlinking, against the
// development server on loopback.
#include "desk/core/session/tests/server_fixture.h"

#include "desk/core/util/clock.h"

#include <QDir>
#include <optional>

namespace desk::testing {

TEST_F(DeskServer, LinkKeepsTheTokenOutOfTheDatabase)
{
    Device a;
    a.db().insert("ph_customers", { { "name", "من ربط سابق" } }); // unsent data of an earlier link
    ASSERT_FALSE(wait(a->link(" Mona@Noor.test ", server.baseUrl(), "owner-pass")).has_value());

    EXPECT_EQ(a->stage(), Stage::setup); // the first pull makes it ready
    EXPECT_EQ(a->userName(), "منى");
    EXPECT_EQ(a->wsName(), "صيدلية النور");
    EXPECT_EQ(a.db().workspaceId(), ws);
    EXPECT_GT(a->deviceNo(), 0);
    const QVariantMap link = *a.db().getJson("link");
    EXPECT_EQ(link.value("server").toString(), server.baseUrl());
    EXPECT_FALSE(link.contains("token"));
    EXPECT_FALSE(a.platform.secrets.value(Desk::kTokenKey).isEmpty());
    EXPECT_EQ(a->api()->token(), a.platform.secrets.value(Desk::kTokenKey));
    EXPECT_TRUE(a.db().getJson("pw:mona@noor.test"));
    // The earlier link's rows are gone, but a copy was kept first.
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_customers"), 0);
    const QStringList copies = QDir(a->backupFolder()).entryList({ "*-before-link.db" }, QDir::Files);
    EXPECT_EQ(copies.size(), 1);
}

TEST_F(DeskServer, LinkAsksWhichPharmacyWhenTheAccountHasTwo)
{
    const qint64 second = server.addWorkspace("al-amal", "صيدلية الأمل");
    server.addMember(second, owner, "owner");
    Device a;
    const auto choice = wait(a->link("mona@noor.test", server.baseUrl(), "owner-pass"));
    ASSERT_TRUE(choice.has_value());
    ASSERT_EQ(choice->size(), 2);
    QStringList slugs;
    for (const QVariant& p : *choice)
        slugs << p.toMap().value("slug").toString();
    EXPECT_TRUE(slugs.contains("al-amal"));
    EXPECT_FALSE(a->api());

    EXPECT_FALSE(wait(a->link("mona@noor.test", server.baseUrl(), "owner-pass", "al-amal")).has_value());
    EXPECT_EQ(a->wsName(), "صيدلية الأمل");
}

TEST_F(DeskServer, WrongPasswordOnLinkIsTheServersMessage)
{
    Device a;
    try {
        wait(a->link("mona@noor.test", server.baseUrl(), "wrong"));
        FAIL() << "linked with a wrong password";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 422);
    }
    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_FALSE(a.db().getJson("link"));
}

// The lock screen after the first link offers the e-mail that linked it.
TEST_F(DeskServer, LinkRemembersTheEmail)
{
    LinkedDevice a(this, " mona@noor.test ");
    EXPECT_EQ(a->lastEmail(), "mona@noor.test");
}

// Linking again tells the server to forget the device of the earlier link.
TEST_F(DeskServer, ASecondLinkUnpairsTheFirst)
{
    LinkedDevice a(this);
    const QString first = a->api()->token();
    linkAndPull(a);
    EXPECT_NE(a->api()->token(), first);
    Api earlier(server.baseUrl(), first, "3.6.0", "Pharmacy");
    try {
        wait(earlier.get("notices"));
        FAIL() << "the first device is still accepted";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 401);
    }
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
}

// "pair" answered 200 with something that is no link erases nothing.
TEST_F(DeskServer, APairAnswerThatIsNoLinkErasesNothing)
{
    LinkedDevice a(this);
    const QString token = a->api()->token();
    const QVariantMap link = *a.db().getJson("link");
    a.db().insert("ph_customers", { { "name", "لم يُرسل" } });
    server.setFault(DevServer::Fault::NotJson, 0, 1);
    try {
        wait(a->link("mona@noor.test", server.baseUrl(), "owner-pass"));
        FAIL() << "linked on a page that is no link";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.message(), Api::connectFailedMessage());
        EXPECT_TRUE(e.offline());
    }
    EXPECT_EQ(*a.db().getJson("link"), link);
    EXPECT_EQ(a->api()->token(), token);
    EXPECT_EQ(a.platform.secrets.value(Desk::kTokenKey), token);
    EXPECT_EQ(a.db().pending(), 1);
    EXPECT_EQ(a->stage(), Stage::ready);
    syncAll(a);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 1);
}

TEST_F(DeskServer, SignInOnlineThenOffline)
{
    LinkedDevice a(this);
    a->lock();

    // First sign-in of the assistant needs the server.
    wait(a->signIn("sara@noor.test", "sara-pass"));
    EXPECT_EQ(a->stage(), Stage::ready);
    EXPECT_EQ(a->userRole(), "assistant");
    EXPECT_EQ(a->lastEmail(), "sara@noor.test");
    EXPECT_TRUE(a.db().getJson("pw:sara@noor.test"));
    settle(*a.desk);
    a->lock();

    goOffline();
    wait(a->signIn("  SARA@noor.test ", "sara-pass"));
    EXPECT_EQ(a->stage(), Stage::ready);
    settle(*a.desk);
    a->lock();

    EXPECT_EQ(errorOf(a->signIn("sara@noor.test", "wrong")), "كلمة المرور غير صحيحة.");
    EXPECT_EQ(a->failedSignIns(), 1);
    EXPECT_EQ(errorOf(a->signIn("new@noor.test", "whatever")),
              "هذا الحساب لم يدخل على هذا الجهاز من قبل، ويلزم الإنترنت لأول دخول.");
    EXPECT_EQ(a->failedSignIns(), 1); // an unknown e-mail offline is not counted
    EXPECT_EQ(a->stage(), Stage::locked);
}

TEST_F(DeskServer, ThrottleAfterFourFreeFailures)
{
    LinkedDevice a(this);
    a->lock();
    goOffline();
    PinnedClock clock(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));

    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(errorOf(a->signIn("mona@noor.test", "wrong")), "كلمة المرور غير صحيحة.") << k;
    EXPECT_FALSE(a->signInBlockedUntil() > Clock::now());

    EXPECT_EQ(errorOf(a->signIn("mona@noor.test", "wrong")), "كلمة المرور غير صحيحة.");
    EXPECT_EQ(a->signInBlockedUntil(), Clock::now().addSecs(30));
    Clock::advance(9'500); // 20.5 seconds remain
    EXPECT_EQ(errorOf(a->signIn("mona@noor.test", "owner-pass")), "محاولات كثيرة. انتظر 21 ثانية.");

    Clock::advance(20'500);
    EXPECT_EQ(errorOf(a->signIn("mona@noor.test", "wrong")), "كلمة المرور غير صحيحة.");
    EXPECT_EQ(a->signInBlockedUntil(), Clock::now().addSecs(60));
    Clock::advance(60'000);
    wait(a->signIn("mona@noor.test", "owner-pass"));
    EXPECT_EQ(a->stage(), Stage::ready);
    EXPECT_EQ(a->failedSignIns(), 0);
}

TEST_F(DeskServer, ServerAnswersToSignIn)
{
    LinkedDevice a(this);
    a->lock();
    const qint64 stranger = server.addAccount("omar@other.test", "عمر", "omar-pass");
    (void)stranger;
    EXPECT_EQ(errorOf(a->signIn("omar@other.test", "omar-pass")),
              "هذا الحساب لا يتبع صيدلية النور. هذا الجهاز مربوط بها، ولتشغيله لحساب آخر اضغط «ربط الجهاز بحساب آخر».");
    EXPECT_EQ(a->failedSignIns(), 0);
    EXPECT_EQ(errorOf(a->signIn("sara@noor.test", "wrong")), "البريد أو كلمة المرور غير صحيحة.");
    EXPECT_EQ(a->failedSignIns(), 1);
}

TEST_F(DeskServer, ChangedPasswordLocksTheUserOutThroughTheRecheck)
{
    LinkedDevice a(this);
    a->lock();
    server.addAccount("mona@noor.test", "منى", "new-pass");

    wait(a->signIn("mona@noor.test", "owner-pass")); // the remembered hash lets her in at once
    EXPECT_EQ(a->stage(), Stage::ready);
    settle(*a.desk);
    EXPECT_EQ(a->stage(), Stage::locked);
    EXPECT_EQ(a->takeLockMessage(), "تغيّرت كلمة المرور على الموقع. ادخل بكلمة المرور الجديدة.");
    EXPECT_FALSE(a.db().getJson("pw:mona@noor.test"));

    wait(a->signIn("mona@noor.test", "new-pass"));
    EXPECT_EQ(a->stage(), Stage::ready);
}

TEST_F(DeskServer, DeactivationLocksThroughThePull)
{
    LinkedDevice a(this);
    signInAssistant(a);
    server.setMemberActive(ws, assistant, false);
    syncAll(a);
    EXPECT_EQ(a->stage(), Stage::locked);
    EXPECT_EQ(a->takeLockMessage(), "أُوقف دخولك إلى صيدلية النور. راجع الصيدلي المسؤول.");
    EXPECT_FALSE(a.db().getJson("pw:sara@noor.test"));
}

// A 2xx answer to "verify" that names no user (a portal page) signs nobody in
// and remembers no password.
TEST_F(DeskServer, AVerifyAnswerWithoutUserSignsNobodyIn)
{
    LinkedDevice a(this);
    a->lock();
    server.setFault(DevServer::Fault::NotJson, 0, 1);
    EXPECT_EQ(errorOf(a->signIn("sara@noor.test", "any password")),
              "هذا الحساب لم يدخل على هذا الجهاز من قبل، ويلزم الإنترنت لأول دخول.");
    EXPECT_EQ(a->stage(), Stage::locked);
    EXPECT_TRUE(a->user().isEmpty());
    EXPECT_FALSE(a.db().getJson("pw:sara@noor.test"));
    EXPECT_NE(a->lastEmail(), "sara@noor.test");

    // A known e-mail with a password that is not the remembered one: a wrong password, counted.
    server.setFault(DevServer::Fault::NotJson, 0, 1);
    EXPECT_EQ(errorOf(a->signIn("mona@noor.test", "any password")), "كلمة المرور غير صحيحة.");
    EXPECT_EQ(a->failedSignIns(), 1);
    EXPECT_EQ(a->stage(), Stage::locked);
}

// A credential store that does not answer at start never unlinks the device;
// once it answers, the unsent rows go out.
TEST_F(DeskServer, AKeychainThatDoesNotAnswerAtStartNeverUnlinks)
{
    LinkedDevice a(this);
    a.db().insert("ph_customers", { { "name", "لم يُرسل" } });
    settle(*a.desk);
    a.desk.reset();
    a.platform.secretsWork = false;
    a.desk = Desk::boot(a.platform);

    EXPECT_EQ(a->stage(), Stage::locked);
    wait(a->signIn("mona@noor.test", "owner-pass")); // the remembered password still works
    settle(*a.desk);
    syncAll(a);
    EXPECT_EQ(a->stage(), Stage::ready);
    EXPECT_TRUE(a.db().getJson("link"));
    EXPECT_EQ(a->syncState(), SyncState::offline);
    EXPECT_EQ(a->syncError(), Api::noTokenMessage());
    EXPECT_EQ(a.db().pending(), 1);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 0);
    EXPECT_EQ(errorOf(a->signIn("sara@noor.test", "sara-pass")), Api::noTokenMessage());

    a.platform.secretsWork = true;
    syncAll(a);
    EXPECT_EQ(a->syncState(), SyncState::idle);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 1);
    EXPECT_EQ(a.db().pending(), 0);
}

TEST_F(DeskServer, RevokedLinkReturnsToSetupAndKeepsTheData)
{
    LinkedDevice a(this);
    Api other(server.baseUrl(), a->api()->token(), "3.6.0", "Pharmacy");
    wait(other.post("unpair", {}));
    a.db().insert("ph_customers", { { "name", "لم يُرسل" } });

    syncAll(a);
    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_EQ(a->syncState(), SyncState::error);
    EXPECT_EQ(a->syncError(), "انتهى ربط هذا الجهاز من الموقع. اربطه من جديد.");
    EXPECT_FALSE(a.db().getJson("link"));
    EXPECT_FALSE(a.platform.secrets.contains(Desk::kTokenKey));
    EXPECT_FALSE(a->loopRunning());
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_customers"), 1);

    // Linking again erases what was never sent.
    linkAndPull(a);
    EXPECT_EQ(a.db().scalar("SELECT COUNT(*) FROM ph_customers WHERE _dirty > 0"), 0);
}

TEST_F(DeskServer, RevokedLinkDuringSignIn)
{
    LinkedDevice a(this);
    a->lock();
    Api other(server.baseUrl(), a->api()->token(), "3.6.0", "Pharmacy");
    wait(other.post("unpair", {}));
    EXPECT_EQ(errorOf(a->signIn("sara@noor.test", "sara-pass")), "انتهى ربط هذا الجهاز. سجّل الدخول من جديد.");
    EXPECT_EQ(a->stage(), Stage::setup);
}

TEST_F(DeskServer, AStoreFailureWhileTheLinkIsRevokedStillLeavesSetup)
{
    LinkedDevice a(this);
    Api other(server.baseUrl(), a->api()->token(), "3.6.0", "Pharmacy");
    wait(other.post("unpair", {}));
    {
        StoreFault fault(a.db(), "BEFORE DELETE ON kv WHEN OLD.k = 'link'");
        EXPECT_NO_THROW(wait(a->syncNow()));
    }
    EXPECT_FALSE(a->syncRunning());
    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_EQ(a->syncError(), "انتهى ربط هذا الجهاز من الموقع. اربطه من جديد.");
    EXPECT_FALSE(a->loopRunning());
}

TEST_F(DeskServer, UnlinkWithoutNetworkStillWipes)
{
    LinkedDevice a(this);
    goOffline();
    a.db().insert("ph_customers", { { "name", "زبون" } });
    wait(a->unlink());
    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_EQ(a->api(), nullptr);
    EXPECT_TRUE(a->user().isEmpty());
    EXPECT_TRUE(a->workspace().isEmpty());
    EXPECT_EQ(a.db().pending(), 0);
    EXPECT_FALSE(a.db().getJson("link"));
    EXPECT_FALSE(a.platform.secrets.contains(Desk::kTokenKey));
}

TEST_F(DeskServer, RelinkFromLockRefusesWhileChangesAreUnsent)
{
    LinkedDevice a(this);
    a->lock();
    goOffline();
    a.db().tx([](Tx& tx) {
        for (int k = 0; k < 3; ++k)
            tx.insert("ph_customers", { { "name", "زبون" } });
    });
    EXPECT_EQ(wait(a->relinkFromLock()),
              std::optional<QString>("على هذا الجهاز 3 تغييرات لم تُرسل بعد. ادخل بحساب صيدلية النور وزامن أولاً (يلزم الإنترنت)."));
    EXPECT_EQ(a->stage(), Stage::locked);
    EXPECT_TRUE(a.db().getJson("link"));

    server.clearFaults();
    EXPECT_FALSE(wait(a->relinkFromLock()).has_value());
    EXPECT_EQ(a->stage(), Stage::setup);
    EXPECT_EQ(server.rowCount(ws, "ph_customers"), 3);
}

} // namespace desk::testing
