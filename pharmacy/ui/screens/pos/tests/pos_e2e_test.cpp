// The counter from end to end, against the development server on loopback with the demo
// pharmacy: the device is linked by the owner (who stocks three items, adds a customer and
// turns on automatic printing to the receipt printer), the assistant signs in, scans three
// items, chooses the customer in the chooser and leaves part of the sale on the account.
// The receipt printer gets the receipt with the three lines, P prints it again, and the
// sync cycle takes the sale, its lines, its movements and the customer's balance to the
// server, once: a second cycle changes nothing there.
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/print/tests/pdf_reading.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/shell/desk_shell.h"
#include "devserver/dev_server.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/people/pick_person.h"
#include "pharmacy/ui/screens/pos/done_dialog.h"
#include "pharmacy/ui/screens/pos/payment_panel.h"
#include "pharmacy/ui/screens/pos/pos_screen.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using desk::Row;
using desk::testing::wait;

namespace {

// Waits longer than the screen tests do: answers come from the development server.
template <class F>
bool eventually(F done, int ms = 10000)
{
    return pharmacy::testing::eventually(done, ms);
}

// Arabic letters as a keyboard sends them (QTest::keyClicks knows only ASCII keys).
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QSet<QString> saleIds(desk::LocalDb& db)
{
    QSet<QString> ids;
    for (const Row& r : pharmacy::testing::rowsOf(db, "ph_sales", {}, {}, {}, "id"))
        ids.insert(desk::s(r.value("id")));
    return ids;
}

// What the server holds of the sale and of what it moved, to compare two sync cycles.
struct ServerView
{
    int sales = 0;
    int saleLines = 0;
    int movements = 0;
    double balance = 0;
    QList<double> stock;
    bool operator==(const ServerView&) const = default;
};

TEST(CounterEndToEnd, TheAssistantSellsThreeScannedItemsPartlyOnCreditThePrinterAndTheServerHaveIt)
{
    desk::DevServerOptions options;
    options.demo = true;
    desk::DevServer server(options);
    server.start();
    const qint64 ws = server.workspaceId("al-shifa");

    desk::testing::FakePlatform platform;
    std::unique_ptr<desk::Desk> session = desk::Desk::boot(platform);
    const auto settle = [&] {
        const QDeadlineTimer deadline(30'000);
        while (session->busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    // The owner links the device, puts three drugs of the catalogue on the shelves, adds
    // a customer and has receipts printed after each sale on the receipt printer.
    ASSERT_FALSE(wait(session->link("owner@velmora.test", server.baseUrl(), "demo1234")).has_value());
    wait(session->firstSync());
    settle();
    ASSERT_EQ(session->stage(), desk::Stage::ready);
    QStringList barcodes;
    QStringList itemIds;
    const QString customerName = QStringLiteral("سامر الكحال");
    QString customerId;
    {
        pharmacy::Pharmacy owner(*session);
        for (const char* name : { "Panadol", "Zyrtec", "Brufen" }) {
            const desk::Rows drugs = owner.searchDrugs(QString::fromLatin1(name), { .all = true, .limit = 1 });
            ASSERT_EQ(drugs.size(), 1) << name;
            const Row item = owner.itemFromDrug(drugs.first());
            owner.addStock(item, "E2E-1", desk::Clock::now().date().addYears(2).toString("yyyy-MM-28"),
                           10 * pharmacy::Pharmacy::packUnits(item), 1000);
            ASSERT_FALSE(desk::s(item.value("barcode")).isEmpty()) << name;
            barcodes << desk::s(item.value("barcode"));
            itemIds << desk::s(item.value("id"));
        }
        customerId = session->db().insert("ph_customers", { { "name", customerName }, { "phone", "0944 765 102" } });
    }
    platform.printerToChoose = desk::PrinterInfo { "XP-80C", QStringLiteral("طابعة الإيصالات") };
    {
        desk::DeskPrint printing(*session);
        ASSERT_TRUE(printing.pickPrinter().has_value());
        QVariantMap settings = printing.settings();
        settings.insert("auto", true);
        printing.save(settings);
    }
    wait(session->syncNow());
    settle();

    // The assistant signs in on the same device.
    session->lock();
    wait(session->signIn("assistant@velmora.test", "demo1234"));
    settle();
    ASSERT_EQ(session->stage(), desk::Stage::ready);
    ASSERT_EQ(session->userRole(), "assistant");

    pharmacy::PharmacyApp app(*session);
    app.resize(1366, 820);
    app.show();
    QApplication::setActiveWindow(&app);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    // As the desktop does when a dialog closes (the offscreen platform does not): the
    // program's window is active again.
    const auto reactivate = [&] {
        QApplication::setActiveWindow(&app);
        ASSERT_TRUE(eventually([&] { return QApplication::activeWindow() == &app; }));
    };
    ASSERT_NE(app.shell(), nullptr);
    QTest::keyClick(app.shell()->currentPage(), Qt::Key_F2);
    auto* counter = app.findChild<pharmacy::PosScreen*>();
    ASSERT_NE(counter, nullptr);
    ASSERT_TRUE(eventually([&] { return counter->searchBox()->hasFocus(); }));

    // Three scans, each a code and Enter.
    for (const QString& code : barcodes) {
        QTest::keyClicks(counter->searchBox(), code);
        QTest::keyClick(counter->searchBox(), Qt::Key_Return);
    }
    ASSERT_EQ(counter->cart().lines().size(), 3);

    // The customer, found by name in the chooser and taken with Enter.
    QTest::mouseClick(counter->paymentPanel()->customerButton(), Qt::LeftButton);
    pharmacy::PickPerson* chooser = nullptr;
    ASSERT_TRUE(eventually([&] { return (chooser = app.findChild<pharmacy::PickPerson*>()) != nullptr; }));
    typeText(chooser->searchBox(), customerName);
    ASSERT_TRUE(eventually([&] {
        const desk::Rows offered = chooser->offered();
        return offered.size() == 1 && desk::s(offered.first().value("id")) == customerId;
    }));
    QTest::keyClick(chooser->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return counter->customer().has_value(); }));
    reactivate();
    EXPECT_EQ(desk::s(counter->customer()->value("id")), customerId);

    // Part of the total paid; Enter in the paid field completes the sale.
    const double total = counter->figures().total;
    const double paid = total - 5000;
    ASSERT_GT(paid, 0);
    const QSet<QString> before = saleIds(session->db());
    // The server's counts before the sale (the program may push it by itself soon after).
    const int salesBefore = server.rowCount(ws, "ph_sales");
    const int linesBefore = server.rowCount(ws, "ph_sale_lines");
    const int movementsBefore = server.rowCount(ws, "ph_movements");
    desk::Field* paidField = counter->paymentPanel()->paidField();
    paidField->lineEdit()->setFocus();
    QTest::keyClicks(paidField->lineEdit(), QString::number(qint64(paid)));
    QTest::keyClick(paidField->lineEdit(), Qt::Key_Return);
    pharmacy::DoneDialog* done = counter->doneDialog();
    ASSERT_NE(done, nullptr) << desk::currentToast(counter)->property("message").toString().toStdString();
    const QSet<QString> recorded = saleIds(session->db()) - before;
    ASSERT_EQ(recorded.size(), 1);
    const QString saleId = *recorded.begin();
    const Row sale = *session->db().find("ph_sales", saleId);
    EXPECT_EQ(desk::i(sale.value("number")), session->deviceNo() * 100000 + 1);
    EXPECT_EQ(desk::s(sale.value("user_id")), session->userId());
    EXPECT_EQ(desk::s(sale.value("customer_id")), customerId);
    EXPECT_DOUBLE_EQ(desk::n(sale.value("total")), total);
    EXPECT_DOUBLE_EQ(desk::n(sale.value("paid")), paid);
    EXPECT_TRUE(counter->cart().lines().isEmpty());

    // The receipt, printed by itself on the chosen printer: the three lines as sold, the
    // customer and what stays on the account.
    ASSERT_TRUE(eventually([&] { return !platform.directJobs.isEmpty(); }));
    ASSERT_EQ(platform.directJobs.size(), 1);
    EXPECT_TRUE(platform.dialogJobs.isEmpty());
    const desk::testing::FakePlatform::PrintJob receipt = platform.directJobs.first();
    EXPECT_EQ(receipt.printerUrl, "XP-80C");
    EXPECT_EQ(receipt.jobName, QStringLiteral("فاتورة"));
    const QString printed = desk::testing::squeezed(desk::testing::pdfToText(receipt.pdf));
    const desk::Rows soldLines = pharmacy::Pharmacy(*session).saleLines(saleId);
    ASSERT_EQ(soldLines.size(), 3);
    QSet<QString> soldItems;
    for (const Row& l : soldLines) {
        soldItems.insert(desk::s(l.value("item_id")));
        EXPECT_EQ(desk::s(l.value("unit")), "pack");
        EXPECT_EQ(desk::i(l.value("qty")), 1);
        const QString name = (desk::s(l.value("name")) + ' ' + desk::s(l.value("strength"))).trimmed();
        const QString detail = QStringLiteral("علبة واحدة × ") + desk::Money::fmt(l.value("unit_price"), {}, false);
        for (const QString& part : { name, detail, desk::Money::fmt(l.value("total"), {}, false) })
            EXPECT_TRUE(printed.contains(desk::testing::squeezed(part))) << part.toStdString() << "\n"
                                                                          << printed.toStdString();
    }
    EXPECT_EQ(soldItems, QSet<QString>(itemIds.begin(), itemIds.end()));
    for (const QString& part : { QStringLiteral("فاتورة ") + QString::number(desk::i(sale.value("number"))),
                                 QStringLiteral("الزبون: ") + customerName, QStringLiteral("على الحساب"),
                                 desk::Money::fmt(5000), QStringLiteral("الإجمالي"), desk::Money::fmt(total) })
        EXPECT_TRUE(printed.contains(desk::testing::squeezed(part))) << part.toStdString();

    // P prints the same receipt again; Enter closes the dialog.
    QTest::keyClick(done, Qt::Key_P);
    ASSERT_EQ(platform.directJobs.size(), 2) << (desk::currentToast(done)
                                                     ? desk::currentToast(done)->property("message").toString().toStdString()
                                                     : std::string());
    EXPECT_EQ(desk::testing::pdfToText(platform.directJobs[1].pdf), desk::testing::pdfToText(receipt.pdf));
    QTest::keyClick(done->focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return !counter->doneDialog(); }));
    reactivate();
    EXPECT_TRUE(eventually([&] { return counter->searchBox()->hasFocus(); }));

    // The sync cycle: the server has the sale, its lines, its movements and the balance.
    wait(session->syncNow());
    settle();
    EXPECT_TRUE(session->syncError().isEmpty()) << session->syncError().toStdString();
    EXPECT_EQ(session->db().pending(), 0);
    const QJsonObject stored = server.storedRow(ws, "ph_sales", saleId);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.value("number").toInteger(), desk::i(sale.value("number")));
    EXPECT_EQ(stored.value("customer_id").toString(), customerId);
    EXPECT_EQ(stored.value("user_id").toString(), session->userId());
    EXPECT_DOUBLE_EQ(stored.value("total").toDouble(), total);
    EXPECT_DOUBLE_EQ(stored.value("paid").toDouble(), paid);
    const QJsonArray lines = server.storedLines(ws, "ph_sale_lines", saleId);
    ASSERT_EQ(lines.size(), 3);
    int saleMovements = 0;
    for (const QJsonValue& line : lines) {
        const QJsonObject l = line.toObject();
        const QString lineId = l.value("id").toString();
        const Row local = *session->db().find("ph_sale_lines", lineId);
        EXPECT_EQ(l.value("item_id").toString(), desk::s(local.value("item_id")));
        EXPECT_DOUBLE_EQ(l.value("total").toDouble(), desk::n(local.value("total")));
        // Each line took one pack out, from one batch or more.
        const desk::Rows moves = pharmacy::testing::rowsOf(session->db(), "ph_movements", "source_id = ?", { lineId });
        ASSERT_FALSE(moves.isEmpty());
        qint64 taken = 0;
        for (const Row& m : moves) {
            const QJsonObject move = server.storedRow(ws, "ph_movements", desk::s(m.value("id")));
            ASSERT_FALSE(move.isEmpty());
            EXPECT_EQ(move.value("type").toString(), "sale");
            EXPECT_EQ(move.value("source_id").toString(), lineId);
            EXPECT_EQ(qint64(move.value("qty_units").toDouble()), desk::i(m.value("qty_units")));
            taken -= qint64(move.value("qty_units").toDouble());
        }
        const Row item = *session->db().find("ph_items", desk::s(local.value("item_id")));
        EXPECT_EQ(taken, pharmacy::Pharmacy::packUnits(item));
        saleMovements += int(moves.size());
    }
    EXPECT_EQ(server.rowCount(ws, "ph_sales"), salesBefore + 1);
    EXPECT_EQ(server.rowCount(ws, "ph_sale_lines"), linesBefore + 3);
    EXPECT_EQ(server.rowCount(ws, "ph_movements"), movementsBefore + saleMovements);
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_customers", customerId).value("balance").toDouble(), 5000);
    EXPECT_DOUBLE_EQ(desk::n(session->db().find("ph_customers", customerId)->value("balance")), 5000);

    // The server's stock of the three items is the device's; a second cycle, with the
    // server's copy pulled back, sends nothing twice and counts nothing twice.
    const auto view = [&] {
        ServerView v { server.rowCount(ws, "ph_sales"), server.rowCount(ws, "ph_sale_lines"),
                       server.rowCount(ws, "ph_movements"),
                       server.storedRow(ws, "ph_customers", customerId).value("balance").toDouble(), {} };
        for (const QString& id : itemIds)
            v.stock << server.storedRow(ws, "ph_items", id).value("stock_units").toDouble();
        return v;
    };
    const ServerView first = view();
    for (int k = 0; k < itemIds.size(); ++k)
        EXPECT_EQ(qint64(first.stock[k]), desk::i(session->db().find("ph_items", itemIds[k])->value("stock_units")));
    wait(session->syncNow());
    settle();
    EXPECT_TRUE(session->syncError().isEmpty()) << session->syncError().toStdString();
    EXPECT_EQ(session->db().pending(), 0);
    EXPECT_TRUE(view() == first);
    EXPECT_EQ(saleIds(session->db()) - before, recorded);
    EXPECT_DOUBLE_EQ(desk::n(session->db().find("ph_customers", customerId)->value("balance")), 5000);
    EXPECT_EQ(platform.directJobs.size(), 2);

    // The customer comes back with a pack: the receipt's barcode, read off the printed page
    // (by a reader of our own and by zbar's), scanned at the counter, opens the sale for a return.
    const QImage page = desk::testing::pdfImage(receipt.pdf);
    const QString number = QString::number(desk::i(sale.value("number")));
    ASSERT_EQ(desk::testing::readCode128(page), QStringList { number });
#ifndef Q_OS_WIN // zbarimg is a Linux program, which Wine runs without a pipe to it
    EXPECT_EQ(desk::testing::zbarCode128(page), QStringList { number });
#endif
    QTest::keyClicks(counter->searchBox(), desk::testing::readCode128(page).first());
    QTest::keyClick(counter->searchBox(), Qt::Key_Return);
    QDialog* offer = nullptr;
    ASSERT_TRUE(eventually([&] {
        offer = counter->findChild<QDialog*>(QStringLiteral("deskConfirm"));
        return offer && offer->isVisible();
    }));
    QTest::keyClick(offer->focusWidget() ? offer->focusWidget() : offer, Qt::Key_Return);
    desk::FormDialog* returning = nullptr;
    ASSERT_TRUE(eventually([&] {
        returning = counter->findChild<desk::FormDialog*>();
        return returning && returning->isVisible();
    }));
    const QString returnedLine = desk::s(soldLines.first().value("id"));
    desk::Field* packs = returning->findChild<desk::Field*>("returnUnits_" + returnedLine);
    ASSERT_NE(packs, nullptr);
    packs->setText("1"); // one pack, the unit it was sold in
    returning->save();
    ASSERT_TRUE(eventually([&] { return !counter->findChild<desk::FormDialog*>(); }));
    const Row back = *session->db().find("ph_sale_lines", returnedLine);
    const Row backItem = *session->db().find("ph_items", desk::s(back.value("item_id")));
    EXPECT_EQ(desk::i(back.value("returned_units")), pharmacy::Pharmacy::packUnits(backItem));
    // Synced: the return's movement on the server once, the balance lowered by the refund.
    wait(session->syncNow());
    settle();
    EXPECT_TRUE(session->syncError().isEmpty()) << session->syncError().toStdString();
    EXPECT_EQ(server.rowCount(ws, "ph_movements"), first.movements + 1);
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_customers", customerId).value("balance").toDouble(),
                     desk::n(session->db().find("ph_customers", customerId)->value("balance")));
    EXPECT_LT(desk::n(session->db().find("ph_customers", customerId)->value("balance")), 5000);

    // The owner puts the day's other mistakes right: part of a delivered batch goes back to
    // its supplier, and a payment recorded twice by mistake is reversed. Synced, every new
    // row is on the server once, and the figures agree on both sides.
    session->lock();
    wait(session->signIn("owner@velmora.test", "demo1234"));
    settle();
    ASSERT_EQ(session->userRole(), "owner");
    const qint64 movementsAfterReturn = server.rowCount(ws, "ph_movements");
    const qint64 paymentsBefore = server.rowCount(ws, "ph_payments");
    QString supplierId, batchId, reversed;
    {
        pharmacy::Pharmacy owner(*session);
        // A batch of at least 4 units that came in by a purchase, the first to expire.
        const Row batch = *pharmacy::testing::firstOf(
            session->db(), "ph_batches",
            "qty_units >= 4 AND id IN (SELECT batch_id FROM ph_movements WHERE type = 'purchase')", {}, "expires_on");
        batchId = desk::s(batch.value("id"));
        supplierId = owner.batchSupplier(batchId);
        ASSERT_FALSE(supplierId.isEmpty());
        const double owedBefore = desk::n(session->db().find("ph_suppliers", supplierId)->value("balance"));
        owner.returnToSupplier(batchId, 3, supplierId, QStringLiteral("damaged"));
        EXPECT_EQ(desk::i(session->db().find("ph_batches", batchId)->value("qty_units")), desk::i(batch.value("qty_units")) - 3);
        EXPECT_LT(desk::n(session->db().find("ph_suppliers", supplierId)->value("balance")), owedBefore);
        const double balance = desk::n(session->db().find("ph_customers", customerId)->value("balance"));
        const QString twice = owner.payment(customerId, "cash", QStringLiteral("دفعة"), {}, 1000);
        EXPECT_DOUBLE_EQ(desk::n(session->db().find("ph_customers", customerId)->value("balance")), balance - 1000);
        reversed = owner.reversePayment(twice, QStringLiteral("سُجّلت مرتين"));
        EXPECT_DOUBLE_EQ(desk::n(session->db().find("ph_customers", customerId)->value("balance")), balance);
    }
    for (int cycle = 0; cycle < 2; ++cycle) { // the second cycle sends nothing again
        wait(session->syncNow());
        settle();
        EXPECT_TRUE(session->syncError().isEmpty()) << session->syncError().toStdString();
    }
    EXPECT_EQ(session->db().pending(), 0);
    EXPECT_EQ(server.rowCount(ws, "ph_movements"), movementsAfterReturn + 1); // the goods given back
    EXPECT_EQ(server.rowCount(ws, "ph_payments"), paymentsBefore + 3);       // their credit, the payment, its reversal
    EXPECT_FALSE(server.storedRow(ws, "ph_payments", reversed).isEmpty());
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_suppliers", supplierId).value("balance").toDouble(),
                     desk::n(session->db().find("ph_suppliers", supplierId)->value("balance")));
    EXPECT_DOUBLE_EQ(server.storedRow(ws, "ph_customers", customerId).value("balance").toDouble(),
                     desk::n(session->db().find("ph_customers", customerId)->value("balance")));
    EXPECT_EQ(server.storedRow(ws, "ph_batches", batchId).value("qty_units").toDouble(),
              desk::n(session->db().find("ph_batches", batchId)->value("qty_units")));

    app.close();
    settle();
}

} // namespace
