// The customers' and suppliers' lists: order, search, filters and totals, from the list
// to a statement and back, and a list that cannot load.
#include "pharmacy/ui/screens/people/tests/people_fixture.h"

#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/people.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/pharmacy_nav.h"
#include "pharmacy/ui/screens/people/people_screen.h"
#include "pharmacy/ui/screens/people/statement_screen.h"

#include <QPushButton>

using namespace pharmacy;
using namespace pharmacy::people_tests;
using pharmacy::testing::overwrite;
using pharmacy::testing::renameTable;
using pharmacy::testing::rowsOf;

// ---- The list ----

TEST_F(People, SearchFilterAndTotalOfTheCustomers)
{
    customer(QStringLiteral("أحمد الخطيب"), 3000, { { "phone", "0944 555 000" } });
    customer(QStringLiteral("أحمد سليمان"), 0);
    customer(QStringLiteral("ليلى"), -500, { { "notes", QStringLiteral("تدفع أول الشهر") } });
    customer(QStringLiteral("مازن"), 1000);
    const Row gone = customer(QStringLiteral("محذوف"), 9000);
    overwrite(db(), "ph_customers", gone["id"].toString(), { { "deleted_at", "2026-01-01 00:00:00" } });

    PeopleScreen screen(ph, false);
    screen.resize(1100, 700);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.list() && screen.list()->rowCount() == 4; }));
    EXPECT_EQ(screen.title(), QStringLiteral("الزبائن"));
    EXPECT_EQ(screen.subtitle(), QStringLiteral("زبائن الحساب والديون"));
    EXPECT_FALSE(screen.searchBox()->hasFocus());
    auto names = [&] {
        QStringList out;
        for (const Row& r : screen.shown())
            out << r["name"].toString();
        return out;
    };
    // Biggest balance first, then by name.
    EXPECT_EQ(names(), (QStringList { QStringLiteral("أحمد الخطيب"), QStringLiteral("مازن"), QStringLiteral("أحمد سليمان"),
                                      QStringLiteral("ليلى") }));
    EXPECT_EQ(screen.totalPill()->text(), QStringLiteral("مجموع الديون: ") + money(4000));
    EXPECT_EQ(screen.list()->rows()[3][0].sub, QStringLiteral("تدفع أول الشهر"));
    EXPECT_EQ(screen.list()->rows()[2][2].text, QStringLiteral("—"));

    // A phone typed with Arabic-Indic digits finds the customer; the total stays.
    screen.searchBox()->setFocus();
    typeText(screen.searchBox(), QStringLiteral("٥٥٥"));
    ASSERT_TRUE(waitFor([&] { return names() == QStringList { QStringLiteral("أحمد الخطيب") }; }));
    EXPECT_EQ(screen.totalPill()->text(), QStringLiteral("مجموع الديون: ") + money(4000));

    clearText(screen.searchBox());
    typeText(screen.searchBox(), QStringLiteral("أحمد"));
    ASSERT_TRUE(waitFor([&] { return names().size() == 2; }));
    QTest::mouseClick(screen.debtChip(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return names() == QStringList { QStringLiteral("أحمد الخطيب") }; }));
    clearText(screen.searchBox());
    ASSERT_TRUE(waitFor([&] { return names() == QStringList { QStringLiteral("أحمد الخطيب"), QStringLiteral("مازن") }; }));
    EXPECT_EQ(screen.totalPill()->text(), QStringLiteral("مجموع الديون: ") + money(4000));
}

TEST_F(People, EmptyListsSayWhoIsMissing)
{
    for (const bool suppliers : { false, true }) {
        PeopleScreen screen(ph, suppliers);
        screen.show();
        ASSERT_TRUE(waitFor([&] { return screen.list() != nullptr; }));
        EXPECT_TRUE(screen.list()->showingEmpty());
        auto* empty = screen.findChild<desk::EmptyState*>();
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->title(), suppliers ? QStringLiteral("لا يوجد موردون بعد") : QStringLiteral("لا يوجد زبائن بعد"));
        EXPECT_EQ(empty->message(), QStringLiteral("أضفهم ليظهر حسابهم هنا."));
        EXPECT_EQ(screen.totalPill()->text(),
                  (suppliers ? QStringLiteral("المستحق للموردين: ") : QStringLiteral("مجموع الديون: ")) + money(0));
    }
}

TEST_F(People, FromTheListToTheStatementAndPayingThere)
{
    host->hide();
    desk::DeskShell shell(fx->desk(), pharmacyNav(fx->desk()));
    shell.resize(1300, 800);
    shell.show();
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    shell.goTo(QStringLiteral("الزبائن"));
    auto* customers = qobject_cast<PeopleScreen*>(shell.currentPage());
    ASSERT_NE(customers, nullptr);
    EXPECT_FALSE(customers->suppliers());
    shell.goTo(QStringLiteral("الموردون"));
    auto* screen = qobject_cast<PeopleScreen*>(shell.currentPage());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->suppliers());
    EXPECT_EQ(screen->totalPill()->text(), QStringLiteral("المستحق للموردين: ") + money(0));

    const Row s = supplier(QStringLiteral("شركة ابن سينا"));
    db().insert("ph_purchases", { { "supplier_id", s["id"] }, { "purchased_on", desk::today() }, { "reference", "A-1" },
                                  { "total", 12000 }, { "discount", 0 }, { "paid", 0 } });
    overwrite(db(), "ph_suppliers", s["id"].toString(), { { "balance", 12000 } });
    db().touch();
    ASSERT_TRUE(waitFor([&] { return screen->list() && screen->list()->rowCount() == 1; }));

    // Down from the search, then Enter, opens the statement.
    screen->searchBox()->setFocus();
    QTest::keyClick(screen->searchBox(), Qt::Key_Down);
    ASSERT_TRUE(screen->list()->view()->hasFocus());
    QTest::keyClick(screen->list()->view(), Qt::Key_Return);
    auto* page = qobject_cast<StatementScreen*>(shell.currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return page->current().has_value(); }));
    ASSERT_NE(page->payButton(), nullptr);
    EXPECT_EQ(page->payButton()->text(), QStringLiteral("تسجيل دفعة له"));

    QTest::mouseClick(page->payButton(), Qt::LeftButton);
    FormDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] { return (d = page->findChild<FormDialog*>()) && QApplication::activeWindow() == d; }));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("دفعة إلى شركة ابن سينا"));
    desk::Field* amount = d->findChild<desk::Field*>("paymentAmount");
    EXPECT_EQ(amount->lineEdit()->text(), QStringLiteral("12000"));
    amount->lineEdit()->selectAll();
    typeText(amount->lineEdit(), "5000");
    saveWithKeys(d);
    // The statement follows at once.
    ASSERT_TRUE(waitFor([&] { return page->current() && page->current()->entries.size() == 2; }));
    EXPECT_DOUBLE_EQ(page->current()->entries[0].running, 7000);
    EXPECT_EQ(page->findChild<desk::StatCard*>("owedCard")->value(), money(7000));
    const Rows pays = rowsOf(db(), "ph_payments");
    ASSERT_EQ(pays.size(), 1);
    EXPECT_EQ(pays[0]["supplier_id"].toString(), s["id"].toString());
    EXPECT_TRUE(pays[0]["customer_id"].isNull());

    // Esc goes back to the list, which shows the new balance.
    // (Offscreen, nobody gives the window back its activation when the dialog goes.)
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    QTest::keyClick(page->body(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return shell.currentPage() == screen; }));
    ASSERT_TRUE(waitFor([&] { return screen->list()->rows()[0][2].text == money(7000); }));
}

TEST_F(People, AnEditFromTheStatementShowsInItsTitleAtOnce)
{
    const Row c = customer(QStringLiteral("سامي"));
    host->hide();
    StatementScreen page(ph, c, false);
    page.resize(1000, 600);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    ASSERT_TRUE(waitFor([&] { return page.current().has_value(); }));
    EXPECT_EQ(page.subtitle(), QStringLiteral("زبون"));
    QTest::mouseClick(page.editButton(), Qt::LeftButton);
    FormDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] { return (d = page.findChild<FormDialog*>()) && QApplication::activeWindow() == d; }));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("تعديل سامي"));
    // The name opens selected; End keeps it and types after it.
    QTest::keyClick(field(d, "personName")->lineEdit(), Qt::Key_End);
    typeText(field(d, "personName")->lineEdit(), QStringLiteral(" الحموي"));
    typeText(field(d, "personPhone")->lineEdit(), "0944 000 111");
    saveWithKeys(d);
    auto* title = page.findChild<desk::ElidedLabel*>("pageTitle");
    auto* subtitle = page.findChild<desk::ElidedLabel*>("pageSubtitle");
    ASSERT_TRUE(waitFor([&] { return title->text() == QStringLiteral("سامي الحموي"); }));
    EXPECT_EQ(subtitle->text(), QStringLiteral("0944 000 111 · زبون"));
}

TEST_F(People, AListThatCannotLoadKeepsWhatItShowsAndSaysWhy)
{
    customer(QStringLiteral("منى"), 500);
    host->hide();
    PeopleScreen screen(ph, false);
    screen.resize(1000, 600);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.list() && screen.list()->rowCount() == 1; }));
    renameTable(db(), "ph_customers", "ph_customers_away");
    db().touch();
    ASSERT_TRUE(waitFor([&] { return desk::currentToast(&screen) != nullptr; }));
    EXPECT_EQ(screen.list()->rowCount(), 1);
    renameTable(db(), "ph_customers_away", "ph_customers");
}
