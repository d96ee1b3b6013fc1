// The settings section over the demo pharmacy (owner and assistant), the printer
// chooser, and printed documents: the settings' test print and a sale receipt of the
// demo pharmacy, each on the 80 mm roll and on A4, rendered to PNG by pdftoppm.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/screens/settings/settings_screen.h"
#include "devserver/dev_server.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/receipt/receipt.h"
#include "runner/desktop_printing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScrollArea>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <set>
#include <memory>

namespace screens {

namespace {

using namespace desk;

// A device of the demo pharmacy signed in as `email`, with a printer chosen, a receipt
// footer and a few entries in its sync log, kept for the whole run.
Desk& device(const QString& email)
{
    static DemoDevices devices;
    static std::set<QString> prepared;
    Desk& d = devices.signedIn(email);
    if (!prepared.insert(email).second)
        return d;
    DeskPrint(d).save({ { "paper", "roll80" },
                        { "auto", true },
                        { "footer", QStringLiteral("شكراً لزيارتكم — نتمنى لكم الشفاء") },
                        { "printer", QVariantMap { { "url", "XP-80C" }, { "name", QStringLiteral("طابعة الإيصالات XP-80C") } } } });
    desk::testing::DeskProbe(d)._log(QStringLiteral("renumbered"), QStringLiteral("أُعيد ترقيم الفاتورة 400012 إلى 400013 لأن جهازاً آخر استعمل الرقم."));
    desk::testing::DeskProbe(d)._log(QStringLiteral("rejected"), QStringLiteral("رفض الخادم تعديل الصنف «بانادول 500 ملغ»: حذفه جهاز آخر."));
    desk::testing::DeskProbe(d)._log(QStringLiteral("error"), QStringLiteral("تعذّر إرسال 3 حركات مخزون، وستُعاد المحاولة في المزامنة القادمة."));
    emit d.changed();
    return d;
}

// A device of its own whose server refuses every connection: the sync card says it works
// offline, nothing was logged, no printer is chosen and the profile is still empty.
Desk& offlineDevice()
{
    static Desk* made = [] {
        Desk& d = signedInDevice({ .pharmacy = QStringLiteral("صيدلية النور"), .user = QStringLiteral("منى العلي"), .role = QStringLiteral("manager"),
                                   .deviceId = QStringLiteral("2") });
        syncAgainst(d, refusingAddress());
        d.db().insert("ph_customers", { { "name", QStringLiteral("زبون جديد") } });
        return &d;
    }();
    return *made;
}

QWidget* settingsIn(Desk& d)
{
    auto* app = new pharmacy::PharmacyApp(d);
    if (DeskShell* shell = app->shell())
        shell->goTo(QStringLiteral("الإعدادات"));
    return app;
}

QByteArray testPrint(Desk& d, const QString& paper)
{
    QVariantMap s = DeskPrint(d).settings();
    s.insert("paper", paper);
    DeskPrint(d).save(s);
    PrintDoc doc;
    doc.title = QStringLiteral("تجربة طباعة");
    doc.number = QStringLiteral("1");
    doc.lines = { { QStringLiteral("صنف للتجربة"), QStringLiteral("1 × 1,000"), QStringLiteral("1,000") } };
    doc.totals = { { QStringLiteral("الإجمالي"), QStringLiteral("1,000") } };
    return DeskPrint(d).build(doc);
}

// A sale of the demo pharmacy: three items in packs and strips, to a customer, partly on credit.
QByteArray saleReceipt(Desk& d, const QString& paper)
{
    static QString saleId;
    pharmacy::Pharmacy ph(d);
    if (saleId.isEmpty()) {
        // The demo pharmacy may come without stock: three items of a real counter are added.
        if (d.db().q(QStringLiteral("SELECT id FROM ph_items WHERE stock_units >= 2 * MAX(1, COALESCE(pack_units, 1)) AND deleted_at IS NULL")).size() < 3) {
            const QList<Row> made = {
                { { "name", QStringLiteral("بانادول أدفانس") }, { "strength", QStringLiteral("500 ملغ") }, { "pack_units", 24 },
                  { "strip_units", 12 }, { "sell_price", 4500 } },
                { { "name", QStringLiteral("أوغمنتين") }, { "strength", QStringLiteral("1 غ") }, { "pack_units", 14 },
                  { "strip_units", 7 }, { "sell_price", 38500 } },
                { { "name", QStringLiteral("فنتولين بخاخ") }, { "strength", QStringLiteral("100 مكغ") }, { "pack_units", 1 },
                  { "sell_price", 27000 } },
            };
            for (const Row& values : made) {
                const QString id = ph.saveItem(values);
                ph.addStock(d.db().find("ph_items", id).value(), QStringLiteral("B-2411"), QStringLiteral("2027-06-30"),
                            10 * qMax<qint64>(1, i(values.value("pack_units"))),
                            n(values.value("sell_price")) * 0.8);
            }
        }
        if (!d.db().one(QStringLiteral("SELECT id FROM ph_customers LIMIT 1")))
            d.db().insert("ph_customers", { { "name", QStringLiteral("سامي الحلبي") }, { "balance", 0 }, { "credit_limit", 0 } });
        const Rows items = d.db().q(QStringLiteral(
            "SELECT * FROM ph_items WHERE stock_units >= 2 * MAX(1, COALESCE(pack_units, 1)) AND deleted_at IS NULL "
            "ORDER BY name LIMIT 3"));
        QList<pharmacy::Pharmacy::CartLine> cart;
        int k = 0;
        for (const Row& item : items) {
            const QString unit = pharmacy::Pharmacy::saleUnits(item).size() > 1 && k == 1 ? QStringLiteral("strip")
                                                                                          : QStringLiteral("pack");
            cart.append({ item, unit, k == 0 ? 2 : 1, pharmacy::Pharmacy::priceFor(item, unit) });
            ++k;
        }
        const std::optional<Row> customer = d.db().one(QStringLiteral("SELECT id FROM ph_customers ORDER BY name LIMIT 1"));
        try {
            double total = 0;
            for (const auto& line : cart)
                total += line.price * line.qty;
            saleId = ph.sell(cart, customer ? s(customer->value("id")) : QString(), QStringLiteral("cash"),
                             customer ? std::optional<double>(total - 2000) : std::nullopt, 0);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmora-screens: demo sale failed: %s\n", e.what());
            return {};
        }
    }
    QVariantMap s = DeskPrint(d).settings();
    s.insert("paper", paper);
    DeskPrint(d).save(s);
    return DeskPrint(d).build(pharmacy::saleDoc(ph, saleId));
}

} // namespace

QList<Shot> settingsShots()
{
    const QSize window(1366, 820);
    return {
        { QStringLiteral("settings-owner"), window, [] { return settingsIn(device(QStringLiteral("owner@velmora.test"))); }, {} },
        { QStringLiteral("settings-assistant"), window,
            [] { return settingsIn(device(QStringLiteral("assistant@velmora.test"))); }, {} },
        // Every card at once, as the page scrolls through them.
        { QStringLiteral("settings-all-cards"), QSize(1100, 1500),
            [] { return static_cast<QWidget*>(new SettingsScreen(device(QStringLiteral("owner@velmora.test")))); }, {} },
        { QStringLiteral("settings-offline-empty"), QSize(1100, 1500),
            [] { return static_cast<QWidget*>(new SettingsScreen(offlineDevice())); }, {} },
        { QStringLiteral("settings-printer-chooser"), QSize(460, 340),
            [] {
                return static_cast<QWidget*>(new velmora::PrinterChooser(
                    nullptr,
                    { { "HP_LaserJet_1020", QStringLiteral("HP LaserJet 1020") },
                      { "XP-80C", QStringLiteral("طابعة الإيصالات XP-80C") },
                      { "Microsoft_Print_to_PDF", QStringLiteral("Microsoft Print to PDF") } },
                    QStringLiteral("XP-80C")));
            },
            {} },
        { QStringLiteral("print-test-roll80"), QSize(600, 600),
            [] { return printedPage(testPrint(device(QStringLiteral("owner@velmora.test")), "roll80"), 220); }, {} },
        { QStringLiteral("print-test-a4"), QSize(900, 1200),
            [] { return printedPage(testPrint(device(QStringLiteral("owner@velmora.test")), "a4"), 100); }, {} },
        { QStringLiteral("print-sale-roll80"), QSize(600, 900),
            [] { return printedPage(saleReceipt(device(QStringLiteral("owner@velmora.test")), "roll80"), 220); }, {} },
        { QStringLiteral("print-sale-a4"), QSize(900, 1200),
            [] { return printedPage(saleReceipt(device(QStringLiteral("owner@velmora.test")), "a4"), 100); }, {} },
    };
}

} // namespace screens
