// From a supplier's paper invoice to the books on the server: three lines with bonus packs
// and expiries typed into the entry page of the running program, then the batches, the
// movements, the item costs and the supplier's statement on the device, and after a sync
// the same rows on the development server.
#include "pharmacy/ui/screens/purchases/new_purchase_screen.h"
#include "pharmacy/ui/screens/purchases/purchases_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/shell/desk_shell.h"
#include "devserver/dev_server.h"
#include "pharmacy/core/people.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using desk::DevServer;
using desk::Row;
using desk::Rows;
using desk::testing::wait;
using namespace pharmacy;
using namespace pharmacy::testing;

namespace {

struct Device
{
    Device() : desk(desk::Desk::boot(platform)) { }
    ~Device()
    {
        app.reset();
        settle();
        ph.reset();
        desk.reset();
    }
    void settle()
    {
        const QDeadlineTimer deadline(30'000);
        while (desk->busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    desk::LocalDb& db() { return desk->db(); }

    desk::testing::FakePlatform platform;
    std::unique_ptr<desk::Desk> desk;
    std::shared_ptr<Pharmacy> ph;
    std::unique_ptr<PharmacyApp> app;
};

TEST(PurchaseFlow, AnInvoiceOfThreeLinesReachesStockTheSupplierAndTheServer)
{
    DevServer server;
    server.start();
    const qint64 ws = server.addWorkspace("al-noor", "صيدلية النور", "SYP");
    server.addMember(ws, server.addAccount("mona@noor.test", "منى", "owner-pass"), "owner");

    Device d;
    ASSERT_FALSE(wait(d.desk->link("mona@noor.test", server.baseUrl(), "owner-pass")).has_value());
    wait(d.desk->firstSync());
    d.settle();
    ASSERT_EQ(d.desk->stage(), desk::Stage::ready);
    d.ph = std::make_shared<Pharmacy>(*d.desk);

    const QString supplier = d.db().insert("ph_suppliers", { { "name", "مستودع الشام" } });
    const QStringList items {
        d.ph->saveItem({ { "name", "Panadol" }, { "barcode", "1001" }, { "pack_units", 24 }, { "cost_price", 1000 } }),
        d.ph->saveItem({ { "name", "Augmentin" }, { "barcode", "1002" }, { "pack_units", 14 }, { "cost_price", 4000 } }),
        d.ph->saveItem({ { "name", "Ventolin" }, { "barcode", "1003" }, { "pack_units", 1 }, { "cost_price", 2500 } }),
    };
    struct Typed
    {
        QString barcode, packs, bonus, cost, sell, batch, expiry;
        qint64 units;
        QString expires;
    };
    const Typed typed[] = {
        { "1001", "10", "2", "1200", "1500", "P-1", "2028/04", 24 * 12, "2028-04-28" },
        { "1002", "5", "1", "4500", "", "A-7", "٢٠٢٧/١١", 14 * 6, "2027-11-28" },
        { "1003", "3", "1", "2600", "3200", "", "2027-09-15", 4, "2027-09-15" },
    };

    d.app = std::make_unique<PharmacyApp>(*d.desk);
    d.app->resize(1366, 820);
    d.app->show();
    desk::DeskShell* shell = d.app->shell();
    ASSERT_NE(shell, nullptr);
    shell->goTo("المشتريات");
    auto* list = qobject_cast<PurchasesScreen*>(shell->currentPage());
    ASSERT_NE(list, nullptr);
    list->openNew();
    auto* page = qobject_cast<NewPurchaseScreen*>(shell->currentPage());
    ASSERT_NE(page, nullptr);

    for (const Typed& t : typed) {
        retype(page->searchBox(), t.barcode);
        QTest::keyClick(page->searchBox(), Qt::Key_Return);
    }
    ASSERT_EQ(page->rows().size(), 3);
    for (int k = 0; k < 3; ++k) {
        LineRow* row = page->rows()[k];
        retype(row->packs(), typed[k].packs);
        retype(row->bonus(), typed[k].bonus);
        retype(row->cost(), typed[k].cost);
        if (!typed[k].sell.isEmpty())
            retype(row->sell(), typed[k].sell);
        retype(row->batch(), typed[k].batch);
        retype(row->expiry(), typed[k].expiry);
    }
    page->supplierPicker()->choose(supplier);
    retype(page->referenceField()->lineEdit(), "INV-5521");
    retype(page->paidField()->lineEdit(), "10000");
    const double total = 10 * 1200 + 5 * 4500 + 3 * 2600;
    EXPECT_EQ(page->totalLabel()->text(), desk::Money::fmt(total));
    EXPECT_EQ(page->remainingLabel()->text(), desk::Money::fmt(total - 10000));
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);

    // The page is gone, the list shows the invoice, the pharmacist reads the toast.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->currentPage() == list; }, 5000));
    EXPECT_EQ(desk::currentToast(d.app.get())->property("message").toString(), "تم استلام الفاتورة وإدخال البضاعة إلى المخزون.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->shown().size() == 1; }, 5000));

    // On the device.
    const Row purchase = *firstOf(d.db(), "ph_purchases");
    const QString purchaseId = desk::s(purchase.value("id"));
    EXPECT_EQ(desk::s(purchase.value("reference")), "INV-5521");
    EXPECT_DOUBLE_EQ(desk::n(purchase.value("total")), total);
    for (int k = 0; k < 3; ++k) {
        const Rows batches = rowsOf(d.db(), "ph_batches", "item_id = ?", { items[k] });
        ASSERT_EQ(batches.size(), 1) << k;
        EXPECT_EQ(desk::i(batches[0].value("qty_units")), typed[k].units) << k;
        EXPECT_EQ(desk::s(batches[0].value("expires_on")), typed[k].expires) << k;
        EXPECT_EQ(desk::s(batches[0].value("batch_no")), typed[k].batch) << k;
        const Rows moves = rowsOf(d.db(), "ph_movements", "item_id = ? AND type = 'purchase' AND source_id = ?",
                                  { items[k], purchaseId });
        ASSERT_EQ(moves.size(), 1) << k;
        EXPECT_EQ(desk::i(moves[0].value("qty_units")), typed[k].units) << k;
        const Row it = *d.db().find("ph_items", items[k]);
        EXPECT_DOUBLE_EQ(desk::n(it.value("cost_price")), typed[k].cost.toDouble()) << k;
        EXPECT_EQ(desk::i(it.value("stock_units")), typed[k].units) << k;
    }
    // An empty sell price leaves the item's price alone.
    EXPECT_DOUBLE_EQ(desk::n(d.db().find("ph_items", items[0])->value("sell_price")), 1500);
    const Statement st = statement(*d.ph, *d.db().find("ph_suppliers", supplier), true);
    EXPECT_DOUBLE_EQ(desk::n(st.person.value("balance")), total - 10000);
    ASSERT_FALSE(st.entries.isEmpty());
    EXPECT_DOUBLE_EQ(st.entries.first().running, total - 10000);

    // After a sync, the same on the server.
    wait(d.desk->syncNow());
    d.settle();
    EXPECT_EQ(d.db().pending(), 0);
    const QJsonObject stored = server.storedRow(ws, "ph_purchases", purchaseId);
    EXPECT_EQ(stored.value("reference").toString(), "INV-5521");
    EXPECT_DOUBLE_EQ(stored.value("total").toDouble(), total);
    EXPECT_EQ(server.storedLines(ws, "ph_purchase_lines", purchaseId).size(), 3);
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_suppliers", supplier).value("balance").toDouble(), total - 10000);
    for (int k = 0; k < 3; ++k) {
        const QJsonObject item = server.storedRow(ws, "ph_items", items[k]);
        EXPECT_DOUBLE_EQ(item.value("stock_units").toDouble(), double(typed[k].units)) << k;
        EXPECT_DOUBLE_EQ(item.value("cost_price").toDouble(), typed[k].cost.toDouble()) << k;
        const QString batchId = desk::s(firstOf(d.db(), "ph_batches", "item_id = ?", { items[k] })->value("id"));
        const QJsonObject batch = server.storedRow(ws, "ph_batches", batchId);
        EXPECT_DOUBLE_EQ(batch.value("qty_units").toDouble(), double(typed[k].units)) << k;
        EXPECT_EQ(batch.value("expires_on").toString(), typed[k].expires) << k;
    }
    EXPECT_EQ(server.rowCount(ws, "ph_movements"), 3);
}

} // namespace
