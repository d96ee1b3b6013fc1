// The sales history and the home page over the demo pharmacy, as its owner sees them:
// today's sales, an earlier day, a day without sales, the date picker, a sale with its
// return dialog (and its refusal), and the home page; and the home page and history of
// an assistant and of a pharmacy that has sold nothing yet.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/core/util/clock.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/dashboard/dashboard_screen.h"
#include "pharmacy/ui/screens/sales/return_dialog.h"
#include "pharmacy/ui/screens/sales/sale_dialog.h"
#include "pharmacy/ui/screens/sales/sales_screen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QPainter>

namespace screens {

namespace {

using namespace desk;

const QSize kWindow(1366, 820);

// A pharmacy of its own, its owner's: empty, or with a few of today's sales; then seen as `role`.
LocalPharmacy* localPharmacy(const QString& role, bool withSales)
{
    auto* local = new LocalPharmacy(QStringLiteral("ليلى الأحمد"));
    if (withSales) {
        pharmacy::Pharmacy& ph = *local->ph;
        const QString id = ph.saveItem({ { "name", "Panadol" }, { "strength", "500 mg" }, { "pack_units", 20 }, { "sell_price", 12000 },
                                         { "min_stock", 5 } });
        ph.addStock(*local->desk.db().find("ph_items", id), "B-7", QDate::currentDate().addDays(20).toString(Qt::ISODate), 60, 8000);
        const Row item = *local->desk.db().find("ph_items", id);
        ph.sell({ { item, "pack", 1, 12000 } }, {}, "cash", std::nullopt, 0);
        ph.sell({ { item, "unit", 6, 600 } }, {}, "cash", std::nullopt, 0);
    }
    local->setRole(role);
    return local;
}

const char* const kHistory = "سجل المبيعات";

pharmacy::SalesScreen* history(pharmacy::PharmacyApp* app)
{
    return app->shell() ? qobject_cast<pharmacy::SalesScreen*>(app->shell()->currentPage()) : nullptr;
}

// Today's sale with the most lines and something returned, else the latest with a customer.
std::optional<Row> saleToShow(bool returnable)
{
    LocalDb& db = demoDesk().db();
    const auto [from, to] = dayRangeUtc(Clock::now());
    if (returnable)
        return db.one(QStringLiteral("SELECT s.* FROM ph_sales s WHERE s.sold_at BETWEEN ? AND ? AND EXISTS (SELECT 1 FROM "
                                     "ph_sale_lines l WHERE l.sale_id = s.id AND COALESCE(l.returned_units,0) < l.qty_units) "
                                     "ORDER BY (SELECT COUNT(*) FROM ph_sale_lines l WHERE l.sale_id = s.id) DESC LIMIT 1"),
                      { from, to });
    return db.one(QStringLiteral("SELECT * FROM ph_sales WHERE customer_id IS NOT NULL ORDER BY returned DESC, sold_at DESC LIMIT 1"));
}

} // namespace

QList<Shot> salesShots()
{
    return {
        { QStringLiteral("sales-today"), kWindow, [] { return static_cast<QWidget*>(demoSection(kHistory)); }, {} },
        { QStringLiteral("sales-yesterday"), kWindow,
            [] {
                auto* app = demoSection(kHistory);
                if (auto* page = history(app))
                    page->previousDay();
                return static_cast<QWidget*>(app);
            },
            {} },
        { QStringLiteral("sales-empty-day"), kWindow,
            [] {
                auto* app = demoSection(kHistory);
                if (auto* page = history(app))
                    page->setDay(QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
                return static_cast<QWidget*>(app);
            },
            {} },
        { QStringLiteral("sales-date-picker"), kWindow,
            [] {
                auto* app = demoSection(kHistory);
                if (auto* page = history(app))
                    page->pickDay();
                return static_cast<QWidget*>(app);
            },
            withDialog },
        { QStringLiteral("sales-sale-dialog"), kWindow,
            [] {
                auto* app = demoSection(kHistory);
                if (const auto sale = saleToShow(false); sale && history(app))
                    pharmacy::showSale(history(app), demoPharmacy(), s(sale->value("id")));
                return static_cast<QWidget*>(app);
            },
            withDialog },
        { QStringLiteral("sales-sale-dialog-today"), kWindow,
            [] {
                auto* app = demoSection(kHistory);
                if (const auto sale = saleToShow(true); sale && history(app))
                    pharmacy::showSale(history(app), demoPharmacy(), s(sale->value("id")));
                return static_cast<QWidget*>(app);
            },
            withDialog },
        { QStringLiteral("sales-return-dialog"), kWindow,
            [] {
                auto* app = demoSection(kHistory);
                if (const auto sale = saleToShow(true); sale && history(app))
                    pharmacy::returnDialog(history(app), demoPharmacy(), *sale, demoPharmacy()->saleLines(s(sale->value("id"))));
                return static_cast<QWidget*>(app);
            },
            withDialog },
        { QStringLiteral("sales-return-empty-refused"), kWindow,
            [] {
                auto* app = demoSection(kHistory);
                if (const auto sale = saleToShow(true); sale && history(app))
                    pharmacy::returnDialog(history(app), demoPharmacy(), *sale, demoPharmacy()->saleLines(s(sale->value("id"))));
                return static_cast<QWidget*>(app);
            },
            [](QWidget* app) {
                for (auto* d : app->findChildren<FormDialog*>())
                    d->save();
                const QDeadlineTimer settle(200);
                while (!settle.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return withDialog(app);
            } },
        { QStringLiteral("sales-return-in-packs"), kWindow,
            [] {
                auto* app = demoSection(kHistory);
                // The latest sale with a line in packs, and one in strips or units if any (the owner
                // returns a sale of any day).
                const auto sale = demoDesk().db().one(
                    QStringLiteral("SELECT s.* FROM ph_sales s WHERE EXISTS (SELECT 1 FROM ph_sale_lines l "
                                   "WHERE l.sale_id = s.id AND l.unit = 'pack' AND COALESCE(l.returned_units,0) < l.qty_units) "
                                   "ORDER BY (SELECT COUNT(DISTINCT unit) FROM ph_sale_lines l WHERE l.sale_id = s.id) DESC, "
                                   "s.sold_at DESC LIMIT 1"));
                if (sale && history(app))
                    pharmacy::returnDialog(history(app), demoPharmacy(), *sale, demoPharmacy()->saleLines(s(sale->value("id"))));
                return static_cast<QWidget*>(app);
            },
            withDialog },
        { QStringLiteral("sales-search-results"), kWindow,
            [] {
                auto* app = demoSection(kHistory);
                // The customer with most sales, found by a part of the name, across every day.
                const auto who = demoDesk().db().one(QStringLiteral(
                    "SELECT c.name FROM ph_customers c JOIN ph_sales s ON s.customer_id = c.id GROUP BY c.id ORDER BY COUNT(*) DESC LIMIT 1"));
                if (who && history(app))
                    history(app)->setSearch(s(who->value("name")).section(QLatin1Char(' '), 0, 0));
                return static_cast<QWidget*>(app);
            },
            whenLoaded },
        { QStringLiteral("sales-search-scanned-receipt"), kWindow,
            [] {
                auto* app = demoSection(kHistory);
                const auto sale = demoDesk().db().one(QStringLiteral("SELECT number FROM ph_sales ORDER BY sold_at LIMIT 1"));
                if (sale && history(app))
                    history(app)->setSearch(QString::number(i(sale->value("number"))));
                return static_cast<QWidget*>(app);
            },
            whenLoaded },
        { QStringLiteral("sales-assistant"), QSize(1100, 680),
            [] {
                static LocalPharmacy* local = localPharmacy(QStringLiteral("assistant"), true);
                return static_cast<QWidget*>(new pharmacy::SalesScreen(local->ph));
            },
            {} },
    };
}

QList<Shot> dashboardShots()
{
    return {
        { QStringLiteral("dashboard-owner"), kWindow, [] { return static_cast<QWidget*>(demoSection("الرئيسية")); }, {} },
        { QStringLiteral("dashboard-small-window"), QSize(1024, 700),
            [] { return static_cast<QWidget*>(demoSection("الرئيسية")); }, {} },
        { QStringLiteral("dashboard-assistant"), QSize(1100, 680),
            [] {
                static LocalPharmacy* local = localPharmacy(QStringLiteral("assistant"), true);
                return static_cast<QWidget*>(new pharmacy::DashboardScreen(local->ph));
            },
            {} },
        { QStringLiteral("dashboard-empty"), QSize(1100, 680),
            [] {
                static LocalPharmacy* local = localPharmacy(QStringLiteral("owner"), false);
                return static_cast<QWidget*>(new pharmacy::DashboardScreen(local->ph));
            },
            {} },
    };
}

} // namespace screens
