// The pharmacy's navigation, its root and the stock alerts.
#include "desk/core/db/local_db.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/screens/settings/settings_screen.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/shell/side_bar.h"
#include "pharmacy/core/order_basket.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/pharmacy_nav.h"
#include "pharmacy/ui/screens/pos/pos_screen.h"
#include "pharmacy/ui/stock_alerts.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace pharmacy;
using desk::NavItem;
using desk::testing::SignedInDesk;

namespace {

QStringList labelsOf(const QList<NavItem>& items)
{
    QStringList out;
    for (const NavItem& item : items)
        out << item.label;
    return out;
}

QString currentLabel(const desk::DeskShell& shell) { return shell._items()[shell.current()].label; }

} // namespace

TEST(PharmacyNav, TwelveEntriesWithTheirKeysAndPermissions)
{
    struct Entry
    {
        QString label;
        QString key;
        QString permission;
    };
    const QList<Entry> expected = {
        { "الرئيسية", "F1", "" }, { "البيع", "F2", "" }, { "الأصناف والمخزون", "F3", "" },
        { "المشتريات", "F4", "purchases" }, { "الطلب من المستودعات", "F5", "orders" }, { "سجل المبيعات", "F6", "" },
        { "الزبائن", "F7", "" }, { "الموردون", "F8", "purchases" }, { "الصندوق", "", "" },
        { "المصاريف", "", "expenses" }, { "التقارير", "F9", "reports" }, { "الإعدادات", "", "" },
    };
    SignedInDesk fx;
    const QList<NavItem> items = pharmacyNav(fx.desk());
    ASSERT_EQ(items.size(), expected.size());
    for (int k = 0; k < items.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(items[k].label, expected[k].label);
        EXPECT_EQ(items[k].shortcut ? desk::keyName(*items[k].shortcut) : QString(), expected[k].key);
        EXPECT_EQ(items[k].permission, expected[k].permission);
        EXPECT_TRUE(bool(items[k].page));
    }
}

TEST(PharmacyNav, WhatEachUserSees)
{
    QStringList allButPurchases = desk::permissionKeys();
    allButPurchases.removeAll("purchases");
    QStringList allButReports = desk::permissionKeys();
    allButReports.removeAll("reports");
    struct Case
    {
        const char* name;
        QString role;
        std::optional<QStringList> permissions;
        int visible;
        QStringList absent;
    };
    const Case cases[] = {
        { "owner", "owner", std::nullopt, 12, {} },
        { "manager", "manager", QStringList {}, 12, {} },
        { "all but purchases", "assistant", allButPurchases, 10, { "المشتريات", "الموردون" } },
        { "all but reports", "assistant", allButReports, 11, { "التقارير" } },
        { "default permissions", "assistant", desk::defaultPermissions(), 7,
          { "المشتريات", "الطلب من المستودعات", "الموردون", "المصاريف", "التقارير" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedInDesk fx(c.role, c.permissions);
        desk::DeskShell shell(fx.desk(), pharmacyNav(fx.desk()));
        const QStringList visible = labelsOf(shell._items());
        EXPECT_EQ(visible.size(), c.visible);
        EXPECT_EQ(visible.first(), "الرئيسية");
        for (const QString& label : c.absent)
            EXPECT_FALSE(visible.contains(label)) << label.toStdString();
    }
}

TEST(PharmacyApp, ShowsHomeAndHidesPurchasesWithTheirKeys)
{
    SignedInDesk fx("assistant", desk::defaultPermissions());
    PharmacyApp app(fx.desk());
    app.resize(1300, 800);
    app.show();
    QApplication::setActiveWindow(&app);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    desk::DeskShell* shell = app.shell();
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(currentLabel(*shell), "الرئيسية");

    QStringList tiles;
    for (const desk::NavTile* tile : shell->sideBar()->tiles())
        tiles << tile->label();
    EXPECT_FALSE(tiles.contains("المشتريات"));
    EXPECT_FALSE(tiles.contains("الموردون"));

    QTest::keyClick(shell->currentPage(), Qt::Key_F2);
    EXPECT_EQ(currentLabel(*shell), "البيع");
    for (Qt::Key key : { Qt::Key_F4, Qt::Key_F8, Qt::Key_F9 }) {
        QTest::keyClick(shell->currentPage(), key);
        EXPECT_EQ(currentLabel(*shell), "البيع");
    }
    shell->goTo("المشتريات");
    EXPECT_EQ(currentLabel(*shell), "البيع");

    // Every section shows a page; one whose screen is not built yet names itself.
    for (int k = 0; k < shell->_items().size(); ++k) {
        if (shell->_items()[k].label == "البيع")
            continue;
        shell->go(k);
        QWidget* page = shell->currentPage();
        ASSERT_NE(page, nullptr);
        if (auto* empty = qobject_cast<desk::EmptyState*>(page); empty && empty->objectName() == "sectionPlaceholder") {
            EXPECT_EQ(empty->title(), shell->_items()[k].label);
        }
    }
    shell->goTo("الإعدادات");
    EXPECT_NE(qobject_cast<desk::SettingsScreen*>(shell->currentPage()), nullptr);
}

namespace {

class StockAlerts : public ::testing::Test
{
protected:
    void SetUp() override { desk::Clock::pin(QDateTime(QDate(2026, 5, 10), QTime(9, 0), Qt::LocalTime)); }
    void TearDown() override { desk::Clock::unpin(); }

    QString item(int packUnits, int minStock, int stockUnits, bool active = true)
    {
        return fx.db().insert("ph_items", { { "name", QStringLiteral("صنف") }, { "pack_units", packUnits },
                                            { "min_stock", minStock }, { "stock_units", stockUnits },
                                            { "is_active", active ? 1 : 0 } });
    }
    void batch(const QString& itemId, int units, const QVariant& expires)
    {
        fx.db().insert("ph_batches", { { "item_id", itemId }, { "qty_units", units }, { "expires_on", expires } });
    }
    QStringList titles()
    {
        QStringList out;
        for (const auto& n : fx.platform().notifications)
            out << n.title;
        return out;
    }

    SignedInDesk fx;
};

} // namespace

TEST_F(StockAlerts, LowStockCountsUnitsAgainstPacks)
{
    fx.desk().alerts().init("Velmora Pharmacy");
    item(10, 2, 20);     // exactly the minimum: low, as the items list shows it
    item(10, 2, 21);     // one unit above: not low
    item(1, 0, 0);       // no minimum: never low
    item(10, 5, 3, false); // inactive
    stockAlerts(fx.desk());
    ASSERT_EQ(fx.platform().notifications.size(), 1);
    EXPECT_EQ(fx.platform().notifications[0].title, "صنف واحد قارب على النفاد");
    EXPECT_EQ(fx.platform().notifications[0].body, "افتح «الطلب من المستودعات» واضغط «أضف نواقصي».");
}

TEST_F(StockAlerts, ExpiryCountsItemsOnceAndSkipsEmptyBatches)
{
    fx.desk().alerts().init("Velmora Pharmacy");
    const QString a = item(1, 0, 10);
    const QString b = item(1, 0, 10);
    const QString c = item(1, 0, 10);
    batch(a, 5, "2026-05-20");
    batch(a, 5, "2026-06-09"); // the horizon itself counts
    batch(b, 5, QVariant());    // no expiry
    batch(b, 5, "");            // empty expiry
    batch(c, 0, "2026-05-12");  // nothing left
    batch(c, 5, "2026-06-10");  // past the horizon
    stockAlerts(fx.desk());
    ASSERT_EQ(fx.platform().notifications.size(), 1);
    EXPECT_EQ(fx.platform().notifications[0].title, "صنف واحد تنتهي صلاحيته خلال شهر");
    EXPECT_EQ(fx.platform().notifications[0].body, "راجعها من «الأصناف والمخزون ← ينتهي خلال 3 أشهر».");
}

TEST_F(StockAlerts, OncePerDayAndOnlyForStockOrOrders)
{
    fx.desk().alerts().init("Velmora Pharmacy");
    const QString a = item(10, 2, 5);
    batch(a, 5, "2026-05-15");

    fx.setRole("assistant", desk::defaultPermissions());
    stockAlerts(fx.desk());
    EXPECT_TRUE(titles().isEmpty());

    // "orders" without "stock" is enough.
    fx.setRole("assistant", QStringList { "orders" });
    stockAlerts(fx.desk());
    EXPECT_EQ(titles(), (QStringList { "صنف واحد قارب على النفاد", "صنف واحد تنتهي صلاحيته خلال شهر" }));
    stockAlerts(fx.desk());
    EXPECT_EQ(titles().size(), 2);

    // After midnight the counts alert again.
    desk::Clock::pin(QDateTime(QDate(2026, 5, 11), QTime(0, 5), Qt::LocalTime));
    stockAlerts(fx.desk());
    EXPECT_EQ(titles().size(), 4);
    const QVariantList keys = fx.db().getJson("alerted")->value("keys").toList();
    EXPECT_EQ(keys.last().toString(), "exp:2026-05-11");
}

// A damaged key-value entry (a cut write, a file copied around, an edit by hand)
// counts as absent: the program starts, every section opens and the till, the
// printing settings and the order baskets read it as nothing saved.
TEST(DamagedEntries, TheProgramStartsAndEverySectionOpens)
{
    const char* const keys[] = { "workspace", "members", "account", "sync_log", "workspace_changes", "print",
                                 "till_last", "till_log", "till_refunds", "till_own", "order_cart:12", "toasted", "alerted" };
    const char* const damages[] = {
        "{\"list\": [1, ",                                         // cut short
        "[1, 2]",                                                  // not an object
        "\"text\"",
        // An object of the wrong shapes.
        "{\"list\": {\"a\": 1}, \"currency\": [1], \"name\": {}, \"paper\": 7, \"auto\": [true],"
        " \"printer\": \"lp0\", \"settings\": \"s\", \"packs\": [1], \"items\": 3, \"at\": {}}",
        "{\"list\": [1, \"x\", null, [2], {\"id\": {}}]}",         // a list of the wrong things
    };
    for (const char* key : keys) {
        for (const char* damage : damages) {
            SCOPED_TRACE(std::string(key) + " = " + damage);
            SignedInDesk fx;
            fx.db().putJson("link", QVariantMap { { "server", "http://127.0.0.1:9" }, { "device_id", "4" } });
            fx.db().put(QString::fromLatin1(key), QString::fromUtf8(damage));

            // Starting reads the session's own entries.
            ASSERT_NO_THROW(fx->restore());
            EXPECT_FALSE(fx->currency().isEmpty());
            // Signing in brings the user and the members anew.
            fx->setUser({ { "id", SignedInDesk::kUserId }, { "name", QStringLiteral("أحمد") } });
            fx.setRole("owner");
            fx->setStage(desk::Stage::ready);

            Pharmacy ph(fx.desk());
            EXPECT_NO_THROW(ph.till());
            EXPECT_NO_THROW(ph.tillLog());
            EXPECT_NO_THROW(ph.closeTill(ph.till(), {}, 0, 0));
            EXPECT_EQ(ph.tillLog().size(), 1);
            if (QLatin1String(key) == QLatin1String("print") && !QJsonDocument::fromJson(damage).isObject()) {
                EXPECT_EQ(desk::DeskPrint(fx.desk()).settings(), desk::DeskPrint::defaults());
            }
            EXPECT_NO_THROW(OrderBasket::load(fx.db(), "12"));

            PharmacyApp app(fx.desk());
            app.resize(1300, 800);
            desk::DeskShell* shell = app.shell();
            ASSERT_NE(shell, nullptr);
            for (int k = 0; k < shell->_items().size(); ++k) {
                shell->go(k);
                EXPECT_NE(shell->currentPage(), nullptr) << shell->_items()[k].label.toStdString();
            }
        }
    }
}
