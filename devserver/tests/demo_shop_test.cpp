// The demo pharmacy's shop as a new device sees it after linking: a living pharmacy
// whose stock, batches, movements and balances agree, the same shop on every run.
#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "devserver/dev_server.h"
#include "fixtures/big_pharmacy/big_pharmacy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <memory>
#include <set>

using desk::DevServer;
using desk::DevServerOptions;
using desk::Row;
using desk::Rows;

namespace {

// A device linked to the demo pharmacy with the owner's account, after its first download.
struct LinkedDevice
{
    explicit LinkedDevice(DevServer& server)
        : desk(desk::Desk::boot(platform))
    {
        EXPECT_FALSE(desk::testing::wait(desk->link("owner@velmora.test", server.baseUrl(), "demo1234")).has_value());
        desk::testing::wait(desk->firstSync());
        const QDeadlineTimer deadline(60'000);
        while (desk->busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        desk::testing::DeskProbe(*desk)._stopLoop();
    }
    ~LinkedDevice()
    {
        // The day's copy started with the loop answers through the event loop, also when
        // the store's end drops it: its coroutine ends (and frees itself) only there.
        desk.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    LinkedDevice(const LinkedDevice&) = delete;
    LinkedDevice& operator=(const LinkedDevice&) = delete;

    desk::LocalDb& db() { return desk->db(); }
    qint64 count(const QString& sql, const QVariantList& args = {}) { return desk::i(db().scalar(sql, args)); }

    desk::testing::FakePlatform platform;
    std::unique_ptr<desk::Desk> desk;
};

DevServerOptions demoOptions()
{
    DevServerOptions options;
    options.demo = true;
    return options;
}

DevServer& demo()
{
    static DevServer* server = [] {
        auto* s = new DevServer(demoOptions());
        s->start();
        return s;
    }();
    return *server;
}

QString day(int fromToday) { return QDate::currentDate().addDays(fromToday).toString(Qt::ISODate); }

} // namespace

TEST(DemoShop, ALinkedDeviceFindsALedgerThatAgrees)
{
    LinkedDevice device(demo());
    ASSERT_EQ(device.desk->stage(), desk::Stage::ready);
    ASSERT_EQ(device.desk->wsName(), QStringLiteral("صيدلية الشفاء"));

    // Batch and item stock equal their movements.
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_batches b WHERE COALESCE(b.qty_units, 0) <> "
                           "(SELECT COALESCE(SUM(m.qty_units), 0) FROM ph_movements m WHERE m.batch_id = b.id)"),
              0);
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_items i WHERE COALESCE(i.stock_units, 0) <> "
                           "(SELECT COALESCE(SUM(m.qty_units), 0) FROM ph_movements m WHERE m.item_id = i.id)"),
              0);
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_batches WHERE qty_units < 0"), 0);
    // Every sale line's units left the shelf through its movements, less what came back.
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_sale_lines l WHERE l.qty_units - COALESCE(l.returned_units, 0) <> "
                           "-(SELECT COALESCE(SUM(m.qty_units), 0) FROM ph_movements m WHERE m.source_id = l.id)"),
              0);
    // Balances equal their documents, by the pharmacy's own formulas.
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_customers c WHERE ABS(COALESCE(c.balance, 0) - ("
                           "(SELECT COALESCE(SUM(MAX(0, total - paid - COALESCE(returned, 0))), 0) FROM ph_sales s WHERE s.customer_id = c.id) - "
                           "(SELECT COALESCE(SUM(amount), 0) FROM ph_payments p WHERE p.customer_id = c.id))) > 0.5"),
              0);
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_suppliers x WHERE ABS(COALESCE(x.balance, 0) - ("
                           "(SELECT COALESCE(SUM(total - COALESCE(discount, 0) - COALESCE(paid, 0)), 0) FROM ph_purchases p WHERE p.supplier_id = x.id) - "
                           "(SELECT COALESCE(SUM(amount), 0) FROM ph_payments y WHERE y.supplier_id = x.id))) > 0.5"),
              0);
    // A sale's total is its lines less its discount.
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_sales s WHERE ABS(s.total + s.discount - "
                           "(SELECT SUM(total) FROM ph_sale_lines l WHERE l.sale_id = s.id)) > 0.5"),
              0);
    // Nothing waits to be sent: the device holds the server's books.
    EXPECT_EQ(device.db().pending(), 0);
    // The counter's search indexes hold what the download brought, nothing left noted,
    // once the pharmacy starts on the store as the program's counter does.
    const pharmacy::Pharmacy counter(*device.desk);
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_items_fts_pending"), 0);
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_items_fts"), device.count("SELECT COUNT(*) FROM ph_items"));
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM drugs_fts_pending"), 0);
}

TEST(DemoShop, ThereIsALivingPharmacyOnEveryScreen)
{
    LinkedDevice device(demo());
    pharmacy::Pharmacy ph(*device.desk);

    // Items from the catalogue, with barcodes, packs and strips.
    const qint64 items = device.count("SELECT COUNT(*) FROM ph_items WHERE deleted_at IS NULL");
    EXPECT_GE(items, 200);
    EXPECT_LE(items, 400);
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_items WHERE drug_id IS NULL OR barcode IS NULL OR barcode = ''"), 0);
    EXPECT_GT(device.count("SELECT COUNT(*) FROM ph_items WHERE strip_units > 0 AND pack_units > strip_units"), 20);
    EXPECT_GT(device.count("SELECT COUNT(*) FROM ph_items WHERE shelf IS NOT NULL AND min_stock > 0"), 200);

    // Batches: a few expired still on the shelf, some within 90 days, most later.
    const qint64 expired = device.count("SELECT COUNT(*) FROM ph_batches WHERE qty_units > 0 AND expires_on < ?", { day(0) });
    const qint64 soon = device.count("SELECT COUNT(*) FROM ph_batches WHERE qty_units > 0 AND expires_on >= ? AND expires_on <= ?",
                                     { day(0), day(90) });
    const qint64 later = device.count("SELECT COUNT(*) FROM ph_batches WHERE qty_units > 0 AND expires_on > ?", { day(90) });
    EXPECT_GE(expired, 1);
    EXPECT_GE(soon, 5);
    EXPECT_GT(later, 5 * (expired + soon));
    EXPECT_GE(ph.expiringItemCount(pharmacy::Pharmacy::kExpirySoonDays), 6);

    // Some items low, some out of stock.
    EXPECT_GE(ph.lowStockCount(), 5);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_items WHERE COALESCE(stock_units, 0) = 0"), 2);
    EXPECT_FALSE(ph.shortages(10).isEmpty());

    // Customers with and without debts and limits, one in credit.
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_customers"), 20);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_customers WHERE balance > 0"), 5);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_customers WHERE COALESCE(balance, 0) = 0"), 3);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_customers WHERE balance < 0"), 1);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_customers WHERE credit_limit > 0"), 5);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_payments WHERE customer_id IS NOT NULL"), 10);

    // Suppliers with invoices and payments, and something still owed to them.
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_suppliers"), 4);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_purchases"), 20);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_payments WHERE supplier_id IS NOT NULL"), 3);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_suppliers WHERE balance > 0"), 2);

    // Expenses of several kinds.
    EXPECT_GE(device.count("SELECT COUNT(DISTINCT category) FROM ph_expenses"), 5);

    // About two months of sales, every staff member at the counter, returns among them.
    const Row span = *device.db().one("SELECT MIN(sold_at) first, MAX(sold_at) last, COUNT(*) n FROM ph_sales");
    EXPECT_GE(desk::parseUtc(span["first"]).daysTo(QDateTime::currentDateTime()), 55);
    EXPECT_GE(desk::i(span["n"]), 800);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_sales WHERE sold_at >= ?", { desk::toUtcText(QDateTime::currentDateTime().addDays(-7)) }),
              50);
    EXPECT_LE(desk::parseUtc(span["last"]), QDateTime::currentDateTime().addSecs(1));
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_sales WHERE returned > 0"), 5);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_sales WHERE discount > 0"), 3);
    EXPECT_EQ(device.count("SELECT COUNT(DISTINCT user_id) FROM ph_sales"), 3);
    EXPECT_GE(device.count("SELECT COUNT(DISTINCT method) FROM ph_sales"), 3);
    EXPECT_GE(device.count("SELECT COUNT(*) FROM ph_sales WHERE customer_id IS NOT NULL AND total > paid"), 20);

    // The shop's history was written on its own till: this device numbers its sales apart.
    EXPECT_EQ(device.count("SELECT COUNT(*) FROM ph_sales WHERE device_id = ?", { device.desk->deviceNo() }), 0);
}

TEST(DemoShop, TheSameShopOnEveryRunAndTheClockLeftAsFound)
{
    // Two servers on the same day build the same shop (ids aside).
    const QDateTime noon(QDate(2026, 5, 20), QTime(13, 0));
    auto fingerprint = [&] {
        desk::Clock::pin(noon);
        DevServer server(demoOptions());
        EXPECT_TRUE(desk::Clock::pinned());
        EXPECT_EQ(desk::Clock::now(), noon);
        const auto pair = server.handle("POST", "pair", {}, {},
                                        QJsonDocument(QJsonObject { { "email", "owner@velmora.test" }, { "password", "demo1234" } }).toJson());
        const QString token = pair.body.value("token").toString();
        server.setPageSize(1'000'000);
        const auto page = server.handle("GET", "changes", {}, token, {});
        QStringList out;
        const QJsonObject rows = page.body.value("rows").toObject();
        for (const QString table : { "ph_items", "ph_batches", "ph_sales", "ph_purchases", "ph_payments", "ph_expenses", "ph_customers" }) {
            QStringList lines;
            for (const auto& v : rows.value(table).toArray()) {
                QJsonObject o = v.toObject();
                QStringList fields;
                for (const QString key : { "drug_id", "name", "stock_units", "qty_units", "expires_on", "number", "total", "paid",
                                           "returned", "amount", "category", "balance", "sold_at", "batch_no" })
                    fields << o.value(key).toVariant().toString();
                lines << fields.join('|');
            }
            lines.sort();
            out << table + ": " + lines.join('\n');
        }
        return out.join('\n');
    };
    const QString first = fingerprint();
    const QString second = fingerprint();
    desk::Clock::unpin();
    EXPECT_GT(first.size(), 10000);
    EXPECT_TRUE(first == second) << "the demo shop differs between two runs";

    // An unpinned clock stays unpinned.
    {
        DevServer server(demoOptions());
        EXPECT_FALSE(desk::Clock::pinned());
    }
}

// Every device numbers its sales in its own block. The large pharmacy of --big was made
// on tills of its own: beside the demo shop's till, no sale number is used twice, and a
// device linked afterwards starts a block nobody used.
TEST(DemoShop, TheLargePharmacyNumbersItsSalesOnTillsOfItsOwn)
{
    DevServerOptions options = demoOptions();
    options.big = 400;
    DevServer server(options);
    const auto pair = server.handle("POST", "pair", {}, {},
                                    QJsonDocument(QJsonObject { { "email", "owner@velmora.test" }, { "password", "demo1234" } }).toJson());
    ASSERT_EQ(pair.status, 200);
    const QString token = pair.body.value("token").toString();
    const qint64 linked = pair.body.value("device_id").toVariant().toLongLong();
    server.setPageSize(1'000'000);
    const auto page = server.handle("GET", "changes", {}, token, {});
    ASSERT_EQ(page.status, 200);

    constexpr qint64 block = bench::BigScale::kSaleNumberBlock;
    std::set<qint64> numbers;
    std::set<qint64> devices;
    int sales = 0;
    for (const auto& v : page.body.value("rows").toObject().value("ph_sales").toArray()) {
        const QJsonObject sale = v.toObject();
        const qint64 number = sale.value("number").toVariant().toLongLong();
        const qint64 device = sale.value("device_id").toVariant().toLongLong();
        ++sales;
        numbers.insert(number);
        devices.insert(device);
        EXPECT_EQ(number / block, device) << "sale " << number << " outside the block of device " << device;
    }
    EXPECT_GT(sales, 2000);
    EXPECT_EQ(int(numbers.size()), sales) << "sale numbers used twice";
    EXPECT_GE(devices.size(), 2u) << "the shop's till and the large pharmacy's";
    ASSERT_GT(linked, 0);
    EXPECT_EQ(devices.count(linked), 0u);
}

// A history longer than one block is spread over as many tills as it needs.
TEST(BigPharmacy, AHistoryBeyondOneBlockIsSpreadOverTills)
{
    struct Sales : bench::BigSink
    {
        void declare(int, const bench::BigTable& t) override { tables << t; }
        void row(int table, const QVariantList& values) override
        {
            if (table != bench::kSales)
                return;
            const auto& columns = tables[table].columns;
            const qint64 number = values[columns.indexOf("number")].toLongLong();
            const qint64 device = values[columns.indexOf("device_id")].toLongLong();
            EXPECT_EQ(number / bench::BigScale::kSaleNumberBlock, device) << number;
            EXPECT_TRUE(numbers.insert(number).second) << "number used twice: " << number;
            devices.insert(device);
        }
        QList<bench::BigTable> tables;
        std::set<qint64> numbers;
        std::set<qint64> devices;
    } sink;
    bench::BigOptions options;
    options.scale = bench::BigScale::of(0.0005);
    options.scale.sales = 95'000;
    options.scale.linesPerSale = 1;
    options.firstTill = 7;
    bench::generateBig(options, sink);
    EXPECT_EQ(sink.numbers.size(), 95'000u);
    EXPECT_EQ(sink.devices, (std::set<qint64> { 7, 8 }));
    EXPECT_EQ(bench::BigScale::full().tills(), 3);
}
