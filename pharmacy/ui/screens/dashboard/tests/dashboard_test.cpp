// The home page with a pinned clock: the greeting and short name, today's cards, the
// low, expiring and latest-sales panels, and where their entries lead.
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/screens/dashboard/dashboard_screen.h"
#include "pharmacy/ui/screens/items/item_screen.h"
#include "pharmacy/ui/screens/items/items_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/pill.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/dashboard/entry_row.h"
#include "pharmacy/ui/screens/sales/sale_dialog.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using desk::Row;
using desk::Rows;
using desk::testing::SignedInDesk;
using namespace pharmacy;
using pharmacy::testing::eventually;

namespace {

const QDateTime kNow = pharmacy::testing::kNoon;

QString money(double amount) { return desk::Money::fmt(amount); }
QString day(int offset) { return kNow.date().addDays(offset).toString("yyyy-MM-dd"); }

QString titleOf(desk::StatCard* card) { return card->findChildren<QLabel*>().value(1)->text(); }

QStringList texts(const QList<EntryRow*>& rows, int cell)
{
    QStringList out;
    for (EntryRow* r : rows)
        out << r->cells().value(cell).text;
    return out;
}

class Dashboard : public pharmacy::testing::NoonTest
{
protected:
    void TearDown() override
    {
        screen.reset();
        app.reset();
        NoonTest::TearDown();
    }

    // An item of `pack` units a pack at 1,000 a pack, holding `units` from one batch.
    Row item(const QString& name, qint64 units, int minStock = 0, const QVariant& expires = "2027-06-30", int pack = 10)
    {
        const QString id = ph->saveItem({ { "name", name }, { "strength", "5 mg" }, { "pack_units", pack }, { "sell_price", 1000 },
                                          { "min_stock", minStock } });
        if (units > 0)
            ph->addStock(*fx->db().find("ph_items", id), "B", expires.toString(), units, 300);
        return *fx->db().find("ph_items", id);
    }

    void open(const QString& role = "owner", const std::optional<QStringList>& permissions = std::nullopt)
    {
        fx->setRole(role, permissions);
        screen = std::make_unique<DashboardScreen>(ph);
        screen->openItem = [this](const QString& id) { opened << id; };
        screen->resize(1200, 800);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        ASSERT_TRUE(eventually([&] { return screen->data() != nullptr; }));
    }

    // Waits for the page to show what the database holds after a change.
    void reloaded()
    {
        QTest::qWait(desk::LiveBase::kCoalesceMs * 3);
        QTest::qWait(20);
    }

    std::unique_ptr<DashboardScreen> screen;
    std::unique_ptr<PharmacyApp> app;
    QStringList opened;
};

} // namespace

TEST(Greeting, ByTheLocalHour)
{
    struct Case
    {
        QTime at;
        const char* words;
    };
    const Case cases[] = { { QTime(0, 0), "صباح الخير" },  { QTime(11, 59), "صباح الخير" }, { QTime(12, 0), "نهارك سعيد" },
                           { QTime(17, 59), "نهارك سعيد" }, { QTime(18, 0), "مساء الخير" }, { QTime(23, 59), "مساء الخير" } };
    for (const Case& c : cases)
        EXPECT_EQ(greeting(QDateTime(kNow.date(), c.at, Qt::LocalTime)), QString::fromUtf8(c.words)) << c.at.toString().toStdString();
}

TEST(FirstName, TitlesBracketsAndSpaces)
{
    const std::pair<const char*, const char*> cases[] = {
        { "د. سامر حداد (الصيدلي)", "د. سامر" },
        { "سامر", "سامر" },
        { "د.", "د." },
        { "", "" },
        { "   ", "" },
        { "  سامر    الحلبي ", "سامر" },
        { "(المدير) خالد عمر", "خالد" },
        { "أ.   ليلى  (مساعدة) حسن", "أ. ليلى" },
        { "(مناوبة)", "" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(firstName(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}

TEST(ExpiryText, WholeDaysTowardZeroAndRedUnderThirty)
{
    struct Case
    {
        int offset;
        QString text;
        QColor color;
    };
    const Case cases[] = {
        { 0, QStringLiteral("بعد 0 يوم"), desk::color::danger },   // today: half a day ago it began
        { 1, QStringLiteral("بعد 0 يوم"), desk::color::danger },   // twelve hours away
        { -1, QStringLiteral("منتهي"), desk::color::danger },
        { -2, QStringLiteral("منتهي"), desk::color::danger },
        { 2, QStringLiteral("بعد يوم واحد"), desk::color::danger },
        { 3, QStringLiteral("بعد يومين"), desk::color::danger },
        { 4, QStringLiteral("بعد 3 أيام"), desk::color::danger },
        { 12, QStringLiteral("بعد 11 يوماً"), desk::color::danger },
        { 30, QStringLiteral("بعد 29 يوماً"), desk::color::danger },
        { 31, QStringLiteral("بعد 30 يوماً"), desk::color::warning },
        { 90, QStringLiteral("بعد 89 يوماً"), desk::color::warning },
    };
    for (const Case& c : cases) {
        const ExpiryText t = expiryText(day(c.offset), kNow);
        EXPECT_EQ(t.text, c.text) << c.offset;
        EXPECT_EQ(t.color, c.color) << c.offset;
    }
}

TEST_F(Dashboard, TheTitleGreetsByTheHourWithTheShortName)
{
    fx->desk().setUser({ { "id", SignedInDesk::kUserId }, { "name", QStringLiteral("د. سامر حداد (الصيدلي)") }, { "email", "o@x.test" } });
    const std::pair<QTime, QString> cases[] = { { QTime(11, 59), QStringLiteral("صباح الخير") },
                                                 { QTime(12, 0), QStringLiteral("نهارك سعيد") },
                                                 { QTime(18, 0), QStringLiteral("مساء الخير") } };
    for (const auto& [at, words] : cases) {
        desk::Clock::pin(QDateTime(kNow.date(), at, Qt::LocalTime));
        open();
        EXPECT_EQ(screen->title(), words + QStringLiteral("، د. سامر"));
        EXPECT_EQ(screen->subtitle(), desk::longDate(kNow));
    }
    // Left open into the evening: the next load greets again.
    desk::Clock::pin(QDateTime(kNow.date(), QTime(18, 30), Qt::LocalTime));
    item("Panadol", 100);
    EXPECT_TRUE(eventually([&] { return screen->title().startsWith(QStringLiteral("مساء الخير")); }));
}

TEST_F(Dashboard, TodaysCardsWithProfitOnlyForReports)
{
    const Row it = item("Panadol", 100);
    const QString c = fx->db().insert("ph_customers", { { "name", QStringLiteral("أبو سامر") }, { "balance", 0 } });
    ph->sell({ { it, "pack", 3, 1000 } }, c, "cash", 1000, 0);     // 2,000 on credit
    ph->sell({ { it, "unit", 4, 100 } }, {}, "card", std::nullopt, 0); // 400 by card
    ph->payment(c, "cash", {}, {}, 500);

    open();
    QList<desk::StatCard*> cards = screen->cards();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(titleOf(cards[0]), QStringLiteral("مبيعات اليوم"));
    EXPECT_EQ(cards[0]->value(), money(3400));
    EXPECT_EQ(titleOf(cards[1]), QStringLiteral("ربح اليوم"));
    EXPECT_EQ(cards[1]->value(), money(3400 - 34 * 30)); // a unit costs 30
    EXPECT_EQ(titleOf(cards[2]), QStringLiteral("النقد المقبوض اليوم"));
    EXPECT_EQ(cards[2]->value(), money(1000 + 400 + 500));
    EXPECT_EQ(titleOf(cards[3]), QStringLiteral("ديون الزبائن"));
    EXPECT_EQ(cards[3]->value(), money(1500));
    EXPECT_NE(screen->orderButton(), nullptr);

    // An assistant without "reports" sees today's count where the profit was, and the
    // profit nowhere on the page.
    open("assistant");
    cards = screen->cards();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(titleOf(cards[1]), QStringLiteral("فواتير اليوم"));
    EXPECT_EQ(cards[1]->value(), "2");
    for (QLabel* l : screen->findChildren<QLabel*>()) {
        EXPECT_NE(l->text(), QStringLiteral("ربح اليوم"));
        EXPECT_NE(l->text(), money(3400 - 34 * 30));
    }
    for (desk::StatCard* card : cards)
        EXPECT_NE(card->value(), money(3400 - 34 * 30));
    EXPECT_EQ(screen->orderButton(), nullptr); // no "orders" either
}

// The pills count every low item and every item expiring soon, however many the lists
// load; the panels show the first four, and the whole list is a click away.
TEST_F(Dashboard, ThirtyFiveLowItemsShowTheirCountInThePillAndTheFourSmallest)
{
    // Minimum 5 packs of 10 (50 units): every item holds less, one exactly the minimum.
    for (int k = 35; k >= 2; --k)
        item(QStringLiteral("Low %1").arg(k, 2, 10, QLatin1Char('0')), k, 5);
    item("Low 01", 1, 5);
    item("At the minimum", 50, 5);
    item("Plenty", 400, 5);
    item("No minimum", 1, 0);
    for (int k = 0; k < 33; ++k)
        item(QStringLiteral("Soon %1").arg(k), 5, 0, day(10 + k));
    open();
    EXPECT_EQ(screen->data()->low.size(), DashboardScreen::kLoaded);
    EXPECT_EQ(screen->lowPill()->text(), "36");
    EXPECT_EQ(screen->lowPill()->text(), QString::number(ph->lowStockCount()));
    EXPECT_EQ(screen->expiringPill()->text(), "33");
    EXPECT_EQ(screen->lowPill()->parentWidget()->isVisible(), true);
    QList<DashboardScreen::List> asked;
    screen->openList = [&](DashboardScreen::List list) { asked << list; };
    fx->db().touch(); // built again with the callback set
    ASSERT_TRUE(eventually([&] { return screen->lowAllButton() != nullptr; }));
    ASSERT_NE(screen->expiringAllButton(), nullptr);
    EXPECT_EQ(screen->lowAllButton()->text(), QStringLiteral("عرض الكل"));
    QTest::mouseClick(screen->lowAllButton(), Qt::LeftButton);
    QTest::mouseClick(screen->expiringAllButton(), Qt::LeftButton);
    EXPECT_EQ(asked, (QList<DashboardScreen::List> { DashboardScreen::List::low, DashboardScreen::List::expiring }));
    EXPECT_EQ(texts(screen->lowEntries(), 0), (QStringList { "Low 01", "Low 02", "Low 03", "Low 04" }));
    EXPECT_EQ(screen->lowEntries()[0]->cells()[0].strong, "5 mg");
    EXPECT_EQ(texts(screen->lowEntries(), 1)[3], Pharmacy::stockLabel(*pharmacy::testing::firstOf(fx->db(), "ph_items", "name = 'Low 04'"), 4));
    EXPECT_EQ(screen->lowEntries()[0]->cells()[1].color, desk::color::warning);
}

TEST_F(Dashboard, ExpiringBatchesReadTheirDaysLeft)
{
    const Row today = item("Today", 5, 0, day(0));
    item("Gone", 5, 0, day(-2));
    item("Soon", 5, 0, day(40));
    item("Later", 5, 0, day(200));
    const QString emptyBatch = fx->db().insert("ph_batches", { { "item_id", today["id"] }, { "expires_on", day(-9) }, { "qty_units", 0 } });
    Q_UNUSED(emptyBatch);
    open();
    EXPECT_EQ(screen->expiringPill()->text(), "3");
    EXPECT_EQ(texts(screen->expiringEntries(), 0), (QStringList { "Gone", "Today", "Soon" }));
    EXPECT_EQ(texts(screen->expiringEntries(), 1),
              (QStringList { QStringLiteral("منتهي"), QStringLiteral("بعد 0 يوم"), QStringLiteral("بعد 39 يوماً") }));
    EXPECT_EQ(screen->expiringEntries()[1]->cells()[1].color, desk::color::danger);
    EXPECT_EQ(screen->expiringEntries()[2]->cells()[1].color, desk::color::warning);

    // An entry opens its item, with the keyboard too.
    QTest::mouseClick(screen->expiringEntries()[1], Qt::LeftButton);
    screen->expiringEntries()[0]->setFocus();
    QTest::keyClick(screen->expiringEntries()[0], Qt::Key_Return);
    const Row gone = *pharmacy::testing::firstOf(fx->db(), "ph_items", "name = 'Gone'");
    EXPECT_EQ(opened, (QStringList { desk::s(today["id"]), desk::s(gone["id"]) }));
}

TEST_F(Dashboard, FourOrFewerNeedNoWholeList)
{
    for (int k = 1; k <= 4; ++k)
        item(QStringLiteral("Low %1").arg(k), k, 5);
    open();
    screen->openList = [](DashboardScreen::List) {};
    fx->db().touch();
    reloaded();
    EXPECT_EQ(screen->lowPill()->text(), "4");
    EXPECT_EQ(screen->lowEntries().size(), 4);
    EXPECT_EQ(screen->lowAllButton(), nullptr);
    EXPECT_EQ(screen->expiringAllButton(), nullptr);
}

// "عرض الكل" opens the items page with the panel's filter, its list on top.
TEST_F(Dashboard, TheWholeListIsTheItemsPageWithThePanelsFilter)
{
    for (int k = 1; k <= 5; ++k)
        item(QStringLiteral("Low %1").arg(k), k, 5, day(20 + k));
    app = std::make_unique<PharmacyApp>(fx->desk());
    app->resize(1366, 820);
    app->show();
    desk::DeskShell* shell = app->shell();
    ASSERT_NE(shell, nullptr);
    auto* home = qobject_cast<DashboardScreen*>(shell->currentPage());
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(eventually([&] { return home->lowAllButton() != nullptr && home->expiringAllButton() != nullptr; }));

    QTest::mouseClick(home->lowAllButton(), Qt::LeftButton);
    auto* items = qobject_cast<ItemsScreen*>(shell->currentPage());
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(shell->_items()[shell->current()].label, QStringLiteral("الأصناف والمخزون"));
    EXPECT_EQ(items->filter(), StockFilter::low);

    // An item's page open over the list gives way to it.
    items->openItem(desk::s(pharmacy::testing::firstOf(fx->db(), "ph_items")->value("id")));
    ASSERT_NE(qobject_cast<ItemScreen*>(shell->currentPage()), nullptr);
    shell->goTo(QStringLiteral("الرئيسية"));
    QTest::mouseClick(home->expiringAllButton(), Qt::LeftButton);
    EXPECT_EQ(shell->currentPage(), items);
    EXPECT_EQ(items->filter(), StockFilter::expiring);
}

TEST_F(Dashboard, EmptyPanelsSayWhyAndFillAsSalesArrive)
{
    open();
    auto quietText = [&](const char* panel) {
        QLabel* l = screen->findChild<QWidget*>(panel)->findChild<QLabel*>("panelEmpty");
        return l ? l->text() : QString();
    };
    EXPECT_EQ(quietText("lowPanel"), QStringLiteral("كل الأصناف فوق حد الطلب"));
    EXPECT_EQ(quietText("recentPanel"), QStringLiteral("لم تُسجّل مبيعات اليوم بعد."));
    EXPECT_EQ(screen->lowPill()->text(), "0");

    const Row it = item("Panadol", 100);
    desk::Clock::pin(kNow.addDays(-1));
    ph->sell({ { it, "pack", 1, 1000 } }, {}, "cash", std::nullopt, 0); // yesterday: not on the page
    desk::Clock::pin(kNow);
    QStringList numbers;
    for (int k = 0; k < 9; ++k) {
        desk::Clock::pin(kNow.addSecs(60 * k));
        const QString id = ph->sell({ { it, "unit", k + 1, 100 } }, {}, "cash", std::nullopt, 0);
        numbers.prepend(QStringLiteral("فاتورة ") + QString::number(desk::i(fx->db().find("ph_sales", id)->value("number"))));
    }
    ASSERT_TRUE(eventually([&] { return screen->recentEntries().size() == 8; }));
    EXPECT_EQ(texts(screen->recentEntries(), 0), numbers.mid(0, 8));
    EXPECT_EQ(texts(screen->recentEntries(), 1)[0], desk::timeFmt(kNow.addSecs(480)));
    EXPECT_EQ(texts(screen->recentEntries(), 2)[0], money(900));
    EXPECT_TRUE(screen->recentEntries()[0]->cells()[2].bold);
    EXPECT_EQ(screen->cards()[0]->value(), money(4500));
}

TEST_F(Dashboard, EntriesAndCardsLeadToTheirSections)
{
    const Row it = item("Panadol", 100, 20);
    const QString saleId = ph->sell({ { it, "pack", 1, 1000 } }, {}, "cash", std::nullopt, 0);
    app = std::make_unique<PharmacyApp>(fx->desk());
    app->resize(1366, 820);
    app->show();
    desk::DeskShell* shell = app->shell();
    ASSERT_NE(shell, nullptr);
    auto current = [&] { return shell->_items()[shell->current()].label; };
    auto* home = qobject_cast<DashboardScreen*>(shell->currentPage());
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(eventually([&] { return home->data() != nullptr && home->recentEntries().size() == 1; }));

    // The latest sale opens its dialog over the home page.
    QTest::mouseClick(home->recentEntries()[0], Qt::LeftButton);
    SaleDialog* sale = nullptr;
    ASSERT_TRUE(eventually([&] { return (sale = home->findChild<SaleDialog*>()) && sale->isVisible(); }));
    EXPECT_EQ(desk::s(sale->sale().value("id")), saleId);
    sale->reject();

    // A low item opens its page over the home page; back returns to it.
    ASSERT_EQ(home->lowEntries().size(), 1);
    QTest::mouseClick(home->lowEntries()[0], Qt::LeftButton);
    EXPECT_EQ(current(), QStringLiteral("الرئيسية"));
    auto* itemPage = qobject_cast<ItemScreen*>(shell->currentPage());
    ASSERT_NE(itemPage, nullptr);
    EXPECT_TRUE(itemPage->title().contains(QStringLiteral("Panadol")));
    itemPage->goBack();
    EXPECT_EQ(shell->currentPage(), home);

    shell->goTo(QStringLiteral("الرئيسية"));
    QTest::mouseClick(home->cards()[3], Qt::LeftButton);
    EXPECT_EQ(current(), QStringLiteral("الزبائن"));
    shell->goTo(QStringLiteral("الرئيسية"));
    QTest::mouseClick(home->sellButton(), Qt::LeftButton);
    EXPECT_EQ(current(), QStringLiteral("البيع"));
    shell->goTo(QStringLiteral("الرئيسية"));
    ASSERT_NE(home->orderButton(), nullptr);
    QTest::mouseClick(home->orderButton(), Qt::LeftButton);
    EXPECT_EQ(current(), QStringLiteral("الطلب من المستودعات"));
}

TEST_F(Dashboard, InANarrowWindowTheSaleNumbersStayWholeAndTheCardsLineUp)
{
    const Row it = item("Panadol", 20000);
    for (int k = 0; k < 3; ++k)
        ph->sell({ { it, "pack", 400, 3000 } }, {}, "cash", std::nullopt, 0); // 1,200,000 each: a wide amount
    open();
    screen->resize(700, 700);
    ASSERT_TRUE(eventually([&] { return screen->recentEntries().size() == 3; }));
    QTest::qWait(20);
    for (EntryRow* entry : screen->recentEntries()) {
        EXPECT_EQ(entry->shownText(0), entry->cells()[0].text); // not "فاتورة …"
        EXPECT_EQ(entry->shownText(2), money(1'200'000));
    }

    // The first card's note does not make it stand taller than the others.
    const QList<desk::StatCard*> cards = screen->cards();
    ASSERT_EQ(cards.size(), 4);
    for (desk::StatCard* card : cards)
        EXPECT_EQ(card->height(), cards[0]->height()) << card->objectName().toStdString();
}
