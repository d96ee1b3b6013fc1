// The update offer and its installation, the server's notices and the local alerts.
#include "desk/core/session/tests/server_fixture.h"

#include <QDir>
#include <QFileInfo>

namespace desk::testing {

TEST_F(DeskServer, UpdateOfferAndInstallation)
{
    LinkedDevice a(this);
    offerVersion(a, "3.6.1", "إصلاحات");
    ASSERT_TRUE(a->updateOffer());
    EXPECT_EQ(a->updateOffer()->value("version").toString(), "3.6.1");

    QList<double> progress;
    QObject::connect(a.desk.get(), &Desk::changed, [&] {
        if (a->updateProgress())
            progress << *a->updateProgress();
    });
    wait(a->installUpdate());
    ASSERT_EQ(a.platform.started.size(), 1) << a->syncError().toStdString();
    const QString installer = a.platform.tempFolder() + "/Velmora-Pharmacy-3.6.1.exe";
    EXPECT_EQ(a.platform.started[0].program, installer);
    EXPECT_EQ(a.platform.started[0].args, (QStringList { "/SILENT", "/NOCANCEL", "/SUPPRESSMSGBOXES" }));
    EXPECT_EQ(a.platform.quitCalls, 1);
    EXPECT_FALSE(progress.isEmpty());
    EXPECT_FALSE(QDir(a->backupFolder()).entryList({ "*-before-update.db" }, QDir::Files).isEmpty());
}

TEST_F(DeskServer, OldVersionsAreNotOffered)
{
    LinkedDevice a(this);
    offerVersion(a, "3.6.0");
    EXPECT_FALSE(a->updateOffer());
}

TEST_F(DeskServer, InstallerFailingItsDigestStartsNothing)
{
    LinkedDevice a(this);
    offerVersion(a, "3.7.0");
    ASSERT_TRUE(a->updateOffer());
    for (const QVariant& digest : { QVariant(QString(64, 'a')), QVariant() }) {
        QVariantMap offer = *a->updateOffer();
        offer.insert("sha256", digest);
        a->setUpdateOffer(offer);
        wait(a->installUpdate());
        EXPECT_EQ(a->syncError(), "تعذّر التحديث: ملف التحديث غير سليم، حاول مرة أخرى.");
        EXPECT_FALSE(a->updateProgress());
        EXPECT_TRUE(a.platform.started.isEmpty());
        EXPECT_EQ(a.platform.quitCalls, 0);
        EXPECT_TRUE(QDir(a->backupFolder()).entryList({ "*-before-update.db" }, QDir::Files).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(a.platform.tempFolder() + "/Velmora-Pharmacy-3.7.0.exe"));
    }
}

TEST_F(DeskServer, Notices)
{
    Device a;
    for (int k = 0; k < 10; ++k)
        server.addNotice(ws, QStringLiteral("قديم %1").arg(k), "");
    linkAndPull(a); // the first load marks them seen
    EXPECT_TRUE(a.platform.notifications.isEmpty());
    EXPECT_EQ(a->unread(), 10);
    EXPECT_EQ(a.db().getJson("toasted")->value("ids").toList().size(), 10);

    server.addNotice(ws, "طلبية جديدة", "وصلت الطلبية", "order");
    server.addNotice(ws, "عرض", "خصم 10%", "offer");
    wait(a->loadNotices());
    ASSERT_EQ(a.platform.notifications.size(), 2);
    QStringList titles { a.platform.notifications[0].title, a.platform.notifications[1].title };
    titles.sort();
    EXPECT_EQ(titles, (QStringList { "طلبية جديدة", "عرض" }));

    a.platform.notifications.clear();
    for (int k = 1; k <= 5; ++k)
        server.addNotice(ws, QStringLiteral("جديد %1").arg(k), "");
    wait(a->loadNotices());
    ASSERT_EQ(a.platform.notifications.size(), 1);
    EXPECT_EQ(a.platform.notifications[0].title, "5 تنبيهات جديدة");
    EXPECT_EQ(a.platform.notifications[0].body, a->notices().first().toMap().value("title").toString());

    a.platform.notifications.clear();
    wait(a->readNotices());
    EXPECT_EQ(a->unread(), 0);
    EXPECT_TRUE(a.platform.notifications.isEmpty());

    a.platform.click("notices");
    EXPECT_TRUE(a->notificationClicked());
}

TEST_F(DeskServer, ToastedKeepsTheNewestFourHundred)
{
    LinkedDevice a(this);
    QVariantList ids;
    for (int k = 0; k < 400; ++k)
        ids << QStringLiteral("old-%1").arg(k);
    a.db().putJson("toasted", QVariantMap { { "ids", ids } });
    for (int k = 0; k < 3; ++k)
        server.addNotice(ws, QStringLiteral("جديد %1").arg(k), "");
    wait(a->loadNotices());
    EXPECT_EQ(a.platform.notifications.size(), 3);
    const QVariantList kept = a.db().getJson("toasted")->value("ids").toList();
    ASSERT_EQ(kept.size(), 400);
    EXPECT_EQ(kept.first().toString(), "old-3");
}

TEST(DeskAlerts, OncePerKeyAndCapped)
{
    FakePlatform platform;
    auto desk = Desk::boot(platform);
    desk->alert("low:1", "نفد الصنف", "بنادول");
    desk->alert("low:1", "نفد الصنف", "بنادول");
    EXPECT_EQ(platform.notifications.size(), 1);

    QVariantList keys;
    for (int k = 0; k < 500; ++k)
        keys << QStringLiteral("k%1").arg(k);
    desk->db().putJson("alerted", QVariantMap { { "keys", keys } });
    desk->alert("new", "تنبيه", "");
    const QVariantList kept = desk->db().getJson("alerted")->value("keys").toList();
    EXPECT_EQ(kept.size(), 500);
    EXPECT_EQ(kept.first().toString(), "k1");
    EXPECT_EQ(kept.last().toString(), "new");
}

TEST(DeskAlerts, RecordedEvenWithoutNotifications)
{
    FakePlatform platform;
    platform.notificationsWork = false;
    auto desk = Desk::boot(platform);
    desk->alert("low:2", "نفد الصنف", "");
    EXPECT_TRUE(platform.notifications.isEmpty());
    EXPECT_EQ(desk->db().getJson("alerted")->value("keys").toList().size(), 1);
}

} // namespace desk::testing
