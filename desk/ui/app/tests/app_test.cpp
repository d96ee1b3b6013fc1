// What the root prepares for the whole application: the toolkit's own texts in Arabic, and
// the line that tells of a run that ended without closing.
#include "desk/ui/app/desk_app.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/messages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace desk;

TEST(DeskApplication, TheToolkitsOwnTextsAreArabic)
{
    prepareDeskApplication(*qApp);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Qt's own Arabic words (its catalogue says "ألغِ" where the kit says "إلغاء").
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("ألغِ"));
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), QString::fromUtf16(u"\u062D\u0633\u0646\u064B\u0627") /* حسنًا */);

    // A text field's menu, as a right click shows it.
    QLineEdit edit(QStringLiteral("بنادول"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList items;
    for (const QAction* a : menu->actions())
        items << a->text();
    EXPECT_TRUE(items.filter(QStringLiteral("نسخ")).size() == 1) << items.join(QLatin1Char('|')).toStdString();

    // Every number the program writes stays Latin.
    EXPECT_EQ(QLocale().toString(1234), QStringLiteral("1234"));
}

TEST(DeskAppStart, ARunThatEndedUnexpectedlyIsToldOnceInOneLine)
{
    desk::testing::FakePlatform platform;
    LocalDb::open(platform.appDataFolder())->put(Desk::kRunningKey, "2026-03-01T10:00:00");
    std::unique_ptr<Desk> desk = Desk::boot(platform);
    ASSERT_TRUE(desk->endedUnexpectedly());
    {
        DeskApp app(*desk, {});
        app.resize(900, 600);
        app.show();
        QWidget* shown = nullptr;
        const QDeadlineTimer deadline(3000);
        while (!(shown = currentToast(app.screen())) && !deadline.hasExpired())
            QTest::qWait(20);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->findChildren<QLabel*>().size() > 0);
        QStringList texts;
        for (const QLabel* l : shown->findChildren<QLabel*>())
            texts << l->text();
        EXPECT_TRUE(texts.contains(Desk::unexpectedEndText())) << texts.join('|').toStdString();
        EXPECT_FALSE(desk->endedUnexpectedly());
    }
    // Told once: a second root in the same run says nothing.
    DeskApp again(*desk, {});
    again.show();
    QTest::qWait(600);
    EXPECT_EQ(currentToast(again.screen()), nullptr);
}
