// The bell and the notices panel over a session linked to the development server.
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/session/desk.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/shell/notices.h"
#include "desk/ui/shell/side_bar.h"
#include "devserver/dev_server.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace desk;
using desk::testing::FakePlatform;

namespace {

// Runs the event loop until `done` holds or the session has nothing left under way.
template <class F>
bool settle(Desk& desk, F done)
{
    const QDeadlineTimer deadline(20'000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done() && !desk.busy())
            return true;
    }
    return false;
}

QStringList titlesOf(const NoticesPanel& panel)
{
    QStringList titles;
    for (QWidget* row : panel.rows())
        titles << row->findChild<QLabel*>("noticeTitle")->text();
    return titles;
}

class Notices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.start();
        ws = server.addWorkspace("al-shifa", "صيدلية الشفاء", "SYP");
        const qint64 owner = server.addAccount("huda@shifa.test", "هدى", "owner-pass");
        server.addMember(ws, owner, "owner");
        session = Desk::boot(platform);
        ASSERT_FALSE(QCoro::waitFor(session->link("huda@shifa.test", server.baseUrl(), "owner-pass")).has_value());
        QCoro::waitFor(session->firstSync());
        ASSERT_TRUE(settle(*session, [] { return true; }));
        desk::testing::DeskProbe(*session)._stopLoop(); // no background cycle during the test
    }
    void TearDown() override
    {
        settle(*session, [] { return true; });
        session.reset();
    }

    DevServer server;
    qint64 ws = 0;
    FakePlatform platform;
    std::unique_ptr<Desk> session;
};

} // namespace

TEST_F(Notices, BellCountsUnreadAndThePanelMarksThemRead)
{
    DeskShell shell(*session, { { .label = QStringLiteral("الرئيسية") } });
    shell.resize(1200, 760);
    shell.show();
    Bell* bell = shell.sideBar()->bell();
    EXPECT_EQ(bell->count(), 0);

    server.addNotice(ws, "طلبية جديدة", "وصلت طلبية مستودع الأمل", "order");
    server.addNotice(ws, "عرض خاص", "خصم 10% على المسكنات", "offer");
    server.addNotice(ws, "مخزون منخفض", "", "stock");
    QCoro::waitFor(session->loadNotices());
    EXPECT_EQ(bell->count(), 3);

    // A click on the bell opens the panel with one row per notice.
    QTest::mouseClick(bell, Qt::LeftButton);
    auto* panel = shell.findChild<NoticesPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(settle(*session, [&] { return panel->rows().size() == 3; }));
    EXPECT_TRUE(panel->markAllButton()->isVisible());
    QStringList titles = titlesOf(*panel);
    titles.sort();
    EXPECT_EQ(titles, (QStringList { "طلبية جديدة", "عرض خاص", "مخزون منخفض" }));
    // A notice without body shows no body line.
    for (QWidget* row : panel->rows()) {
        const bool hasBody = row->findChild<QLabel*>("noticeBody") != nullptr;
        EXPECT_EQ(hasBody, row->findChild<QLabel*>("noticeTitle")->text() != "مخزون منخفض");
        EXPECT_NE(row->findChild<QLabel*>("noticeTime")->text(), "—");
    }

    // Clicking one unread notice marks just that one.
    QWidget* first = panel->rows().first();
    const QString firstId = first->property("noticeId").toString();
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(settle(*session, [&] { return session->unread() == 2; }));
    EXPECT_EQ(bell->count(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* row : panel->rows())
        EXPECT_EQ(row->property("unread").toBool(), row->property("noticeId").toString() != firstId);

    // A read notice does nothing when clicked.
    for (QWidget* row : panel->rows()) {
        if (!row->property("unread").toBool())
            QTest::mouseClick(row, Qt::LeftButton);
    }
    settle(*session, [] { return true; });
    EXPECT_EQ(session->unread(), 2);

    // "تعليم الكل كمقروء" marks the rest and then disappears.
    panel->markAllButton()->click();
    ASSERT_TRUE(settle(*session, [&] { return session->unread() == 0; }));
    EXPECT_EQ(bell->count(), 0);
    EXPECT_FALSE(panel->markAllButton()->isVisible());
    EXPECT_EQ(panel->rows().size(), 3);

    panel->findChild<QPushButton*>("closeNotices")->click();
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(Notices, ThePanelLoadsWhenItOpens)
{
    server.addNotice(ws, "تحديث الأسعار", "أسعار جديدة من الوزارة", "money");
    EXPECT_TRUE(session->notices().isEmpty() || session->unread() == 0);
    QWidget host;
    NoticesPanel* panel = showNotices(&host, *session);
    ASSERT_TRUE(settle(*session, [&] { return panel->rows().size() == 1; }));
    EXPECT_EQ(titlesOf(*panel), QStringList { "تحديث الأسعار" });
    panel->close();
}
