// The counter and the item dialogs over the demo pharmacy: a device linked to an
// in-process development server with the demo data, whose owner has put a few drugs of
// the demo catalogue on the shelves and sold one on credit.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/search_box.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/items/drug_picker.h"
#include "pharmacy/ui/screens/items/item_dialogs.h"
#include "pharmacy/ui/screens/pos/cart_view.h"
#include "pharmacy/ui/screens/pos/done_dialog.h"
#include "pharmacy/ui/screens/pos/payment_panel.h"
#include "pharmacy/ui/screens/pos/pos_screen.h"

#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <memory>

namespace screens {

namespace {

using namespace desk;
using pharmacy::Pharmacy;
using pharmacy::PosScreen;

// The demo device of these pictures, signed in as the owner, with its shelves stocked (a
// device of its own: the other shots see the demo data as the server sent it).
struct CounterDevice
{
    DemoOwner owner;
    Row customer;
};

// A drug of the demo catalogue made an item, with stock in one or two batches.
Row stock(Pharmacy& ph, const QString& query, qint64 packs, const QString& expiry, const QString& shelf)
{
    const Rows found = ph.searchDrugs(query, { .all = true, .limit = 1 });
    if (found.isEmpty()) {
        std::fprintf(stderr, "velmora-screens: no demo drug for %s\n", qPrintable(query));
        return {};
    }
    Row item = ph.itemFromDrug(found.first());
    const QString id = s(item.value(QStringLiteral("id")));
    ph.saveItem({ { QStringLiteral("shelf"), shelf }, { QStringLiteral("cost_price"), n(item.value("sell_price")) * 0.78 } }, id);
    item = *ph.desk().db().find(QStringLiteral("ph_items"), id);
    if (packs > 0)
        ph.addStock(item, QStringLiteral("L-%1").arg(qHash(query) % 9000 + 1000), expiry, packs * Pharmacy::packUnits(item),
                    n(item.value(QStringLiteral("sell_price"))) * 0.78);
    return *ph.desk().db().find(QStringLiteral("ph_items"), id);
}

CounterDevice& device()
{
    static std::unique_ptr<CounterDevice> d = [] {
        auto dev = std::make_unique<CounterDevice>();
        Pharmacy& ph = *dev->owner.pharmacy();
        try {
            const auto months = [](int m) { return QDate::currentDate().addMonths(m).toString(QStringLiteral("yyyy-MM-28")); };
            stock(ph, QStringLiteral("Panadol"), 40, months(20), QStringLiteral("A1"));
            stock(ph, QStringLiteral("Augmentin"), 12, months(7), QStringLiteral("B4"));
            stock(ph, QStringLiteral("Nexium"), 8, months(14), QStringLiteral("C2"));
            stock(ph, QStringLiteral("Zyrtec"), 25, months(26), QStringLiteral("A6"));
            stock(ph, QStringLiteral("Ventolin"), 6, months(9), QStringLiteral("D1"));
            stock(ph, QStringLiteral("Brufen"), 30, months(24), QStringLiteral("A2"));
            stock(ph, QStringLiteral("Concor"), 0, QString(), QStringLiteral("C5"));
            desk::LocalDb& db = dev->owner.desk().db();
            const QString customerId = db.insert(QStringLiteral("ph_customers"),
                                                 { { QStringLiteral("name"), QStringLiteral("أبو سامر الحلبي") },
                                                   { QStringLiteral("phone"), QStringLiteral("0944 123 456") } });
            // An earlier visit left 18,500 on the account.
            const Row panadol = ph.searchItems(QStringLiteral("Panadol"), 1).value(0);
            ph.sell({ { .item = panadol, .unit = QStringLiteral("pack"), .qty = 5, .price = n(panadol.value("sell_price")) } },
                    customerId, QStringLiteral("cash"), 0, 0);
            const double owed = n(db.find(QStringLiteral("ph_customers"), customerId)->value("balance"));
            if (owed > 18500)
                ph.payment(customerId, QStringLiteral("cash"), QStringLiteral("دفعة"), {}, owed - 18500);
            dev->customer = *db.find(QStringLiteral("ph_customers"), customerId);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmora-screens: demo shelves failed: %s\n", e.what());
        }
        return dev;
    }();
    return *d;
}

Row itemNamed(const QString& query) { return device().owner.pharmacy()->searchItems(query, 1).value(0); }

// A prescription-only item of the shelves, in stock.
Row prescriptionItem()
{
    return device().owner.desk().db().one(QStringLiteral("SELECT * FROM ph_items WHERE rx_only = 1 AND stock_units > 0 "
                                                          "ORDER BY name LIMIT 1")).value_or(Row());
}

// The counter inside the owner's shell.
QWidget* counterApp()
{
    return device().owner.section("البيع");
}

// The counter of a picture, its cart and amounts as a new sale starts (the session keeps
// the cart of the picture before).
PosScreen* counterIn(QWidget* built)
{
    PosScreen* pos = built->findChild<PosScreen*>();
    pos->clearCart();
    pos->setCustomer(std::nullopt);
    pos->setMethod(QStringLiteral("cash"));
    pos->paymentPanel()->clearAmounts();
    return pos;
}

// A cart as the day's customers bring it, newest first: two strips of Panadol, then a
// pack of it, which opens a line of its own.
void fillCart(PosScreen* pos)
{
    for (const QString& name : { QStringLiteral("Zyrtec"), QStringLiteral("Brufen"), QStringLiteral("Nexium"),
                                 QStringLiteral("Augmentin"), QStringLiteral("Panadol"), QStringLiteral("Panadol") })
        pos->addItem(itemNamed(name));
    for (desk::Chip* chip : pos->cartView()->rows().first()->unitChips())
        if (chip->value() == QLatin1String("strip"))
            chip->click();
    pos->addItem(itemNamed(QStringLiteral("Panadol")));
}

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    edit->insert(text);
    emit edit->textEdited(edit->text());
}

// A scanner typing a pack's data matrix into the counter's search box, then Enter.
void scanPack(PosScreen* pos, const QString& code)
{
    pos->searchBox()->setFocus();
    for (const QChar c : code) {
        if (c == QChar(0x1D))
            QTest::keyClick(pos->searchBox(), Qt::Key_BracketRight, Qt::ControlModifier);
        else
            QTest::keyClick(pos->searchBox(), c.toLatin1());
    }
    QTest::keyClick(pos->searchBox(), Qt::Key_Return);
}

// The GTIN-14 of an item's EAN-13 barcode.
QString gtinOf(const Row& item) { return QStringLiteral("0") + s(item.value(QStringLiteral("barcode"))); }

// The counter page alone, without the window around it: it must take widths narrower than
// the window's smallest leaves it.
QWidget* counterPage()
{
    auto* pos = new PosScreen(device().owner.pharmacy(), { .chooseCustomer = {}, .print = [](const QString&) {} });
    return pos;
}

// The customer with a credit limit of 50,000, 18,500 of it owed already.
Row limitedCustomer()
{
    desk::LocalDb& db = device().owner.desk().db();
    db.update(QStringLiteral("ph_customers"), s(device().customer.value("id")), { { QStringLiteral("credit_limit"), 50000 } });
    return *db.find(QStringLiteral("ph_customers"), s(device().customer.value("id")));
}

// The picture of a dialog the shot opened, at its own size; the page when none opened.
QWidget* dialogOr(QWidget* built, QWidget* dialog)
{
    if (!dialog)
        return built;
    dialog->adjustSize();
    QTest::qWait(50);
    return dialog;
}

// The sale's end: the dialog that follows the checkout of what the shot rang up.
QWidget* checkedOut(QWidget* built, PosScreen* pos)
{
    pos->checkout();
    QTest::qWait(200);
    return dialogOr(built, pos->doneDialog());
}

// The item dialog the shot opened over the counter.
QWidget* itemDialog(QWidget* built, PosScreen* pos) { return dialogOr(built, pos->findChild<FormDialog*>()); }

// The counter in the window with the day's cart.
QWidget* fullCart(QWidget* built)
{
    fillCart(counterIn(built));
    QTest::qWait(100);
    return built;
}

// The counter page alone with the day's cart.
QWidget* fullPage(QWidget* built)
{
    auto* pos = static_cast<PosScreen*>(built);
    pos->clearCart();
    fillCart(pos);
    QTest::qWait(150);
    return built;
}

} // namespace

QList<Shot> posShots()
{
    const QSize window(1366, 820);
    return {
        { QStringLiteral("pos-empty"), window, [] { return counterApp(); }, {} },
        { QStringLiteral("pos-full-cart"), window, [] { return counterApp(); }, fullCart },
        // The window's smallest size: the cart rows take two lines.
        { QStringLiteral("pos-minimum-size"), QSize(1100, 680), [] { return counterApp(); }, fullCart },
        { QStringLiteral("pos-search-results"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                fillCart(pos);
                QTest::keyClicks(pos->searchBox(), QStringLiteral("ven"));
                QTest::qWait(200);
                return built;
            } },
        { QStringLiteral("pos-search-arabic"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                pos->addItem(itemNamed(QStringLiteral("Zyrtec")));
                pos->searchBox()->insert(QStringLiteral("بنادول"));
                QTest::qWait(200);
                pos->searchBox()->setFocus();
                QTest::keyClick(pos->searchBox(), Qt::Key_Down);
                QTest::qWait(50);
                return built;
            } },
        { QStringLiteral("pos-payment-change"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                fillCart(pos);
                typeInto(pos->paymentPanel()->paidField()->lineEdit(), QStringLiteral("150000"));
                QTest::qWait(100);
                return built;
            } },
        { QStringLiteral("pos-payment-debt"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                fillCart(pos);
                pos->setCustomer(device().customer);
                typeInto(pos->paymentPanel()->discountField()->lineEdit(), QStringLiteral("2000"));
                typeInto(pos->paymentPanel()->paidField()->lineEdit(), QStringLiteral("50000"));
                pos->setMethod(QStringLiteral("sham_cash"));
                QTest::qWait(100);
                return built;
            } },
        { QStringLiteral("pos-sale-done"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                pos->addItem(itemNamed(QStringLiteral("Zyrtec")));
                pos->addItem(itemNamed(QStringLiteral("Panadol")));
                typeInto(pos->paymentPanel()->paidField()->lineEdit(), QStringLiteral("50000"));
                return checkedOut(built, pos);
            } },
        // The page itself, narrower than any window (1100 with the sidebar) and as wide as a large screen's.
        { QStringLiteral("pos-page-1024"), QSize(1024, 760), [] { return counterPage(); }, fullPage },
        { QStringLiteral("pos-page-1920"), QSize(1920, 1000), [] { return counterPage(); }, fullPage },
        { QStringLiteral("pos-prescription-mark"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                pos->addItem(prescriptionItem());
                pos->addItem(itemNamed(QStringLiteral("Panadol")));
                QTest::keyClicks(pos->searchBox(), s(prescriptionItem().value("name")).left(4).toLower());
                QTest::qWait(250);
                return built;
            } },
        { QStringLiteral("pos-prescription-cart"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                fillCart(pos);
                pos->addItem(prescriptionItem());
                QTest::qWait(150);
                return built;
            } },
        { QStringLiteral("pos-sale-done-prescription-credit"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                pos->addItem(prescriptionItem());
                pos->addItem(itemNamed(QStringLiteral("Panadol")));
                pos->setCustomer(device().customer);
                typeInto(pos->paymentPanel()->paidField()->lineEdit(), QStringLiteral("20000"));
                return checkedOut(built, pos);
            } },
        { QStringLiteral("pos-credit-limit-passed"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                fillCart(pos);
                pos->setCustomer(limitedCustomer());
                typeInto(pos->paymentPanel()->paidField()->lineEdit(), QStringLiteral("40000"));
                QTest::qWait(100);
                return built;
            } },
        { QStringLiteral("pos-scanned-pack-batch"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                pos->addItem(itemNamed(QStringLiteral("Zyrtec")));
                const Row panadol = itemNamed(QStringLiteral("Panadol"));
                const Rows batches = device().owner.pharmacy()->batches(s(panadol.value("id")));
                if (!batches.isEmpty()) {
                    const Row& b = batches.first();
                    scanPack(pos, QStringLiteral("]d201") + gtinOf(panadol) + QStringLiteral("17")
                                      + QDate::fromString(s(b.value("expires_on")), Qt::ISODate).toString(QStringLiteral("yyMMdd"))
                                      + QStringLiteral("10") + s(b.value("batch_no")) + QChar(0x1D) + QStringLiteral("21PK0001"));
                }
                QTest::qWait(150);
                return built;
            } },
        { QStringLiteral("pos-expired-pack-refused"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                pos->addItem(itemNamed(QStringLiteral("Zyrtec")));
                scanPack(pos, QStringLiteral("01") + gtinOf(itemNamed(QStringLiteral("Panadol"))) + QStringLiteral("17")
                                  + QDate::currentDate().addMonths(-2).toString(QStringLiteral("yyMM")) + QStringLiteral("00")
                                  + QStringLiteral("10X9OLD"));
                QTest::qWait(150);
                return built;
            } },
        { QStringLiteral("pos-empty-cart-asks"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                fillCart(pos);
                QTest::qWait(100);
                pos->emptyCart();
                return withDialog(built);
            } },
        { QStringLiteral("pos-scanned-receipt-offer"), window, [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                const auto sale = device().owner.desk().db().one(QStringLiteral("SELECT number FROM ph_sales ORDER BY sold_at DESC LIMIT 1"));
                if (sale) {
                    pos->searchBox()->setFocus();
                    QTest::keyClicks(pos->searchBox(), QString::number(i(sale->value("number"))));
                    QTest::keyClick(pos->searchBox(), Qt::Key_Return);
                }
                return withDialog(built);
            } },
        { QStringLiteral("item-editor-new"), QSize(1100, 820), [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                pharmacy::editItem(pos, device().owner.pharmacy(), std::nullopt, QStringLiteral("6290001234567"));
                QTest::qWait(100);
                auto* dialog = pos->findChild<FormDialog*>();
                if (!dialog)
                    return built;
                if (auto* picker = dialog->findChild<pharmacy::DrugPicker*>())
                    QTest::keyClicks(picker->searchField(), QStringLiteral("augm"));
                QTest::qWait(200);
                return dialogOr(built, dialog);
            } },
        { QStringLiteral("item-editor-edit"), QSize(1100, 820), [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                pharmacy::editItem(pos, device().owner.pharmacy(), itemNamed(QStringLiteral("Augmentin")));
                QTest::qWait(150);
                return itemDialog(built, pos);
            } },
        { QStringLiteral("item-add-stock-from-drug"), QSize(1100, 820), [] { return counterApp(); },
            [](QWidget* built) -> QWidget* {
                PosScreen* pos = counterIn(built);
                pharmacy::addStockDialog(pos, device().owner.pharmacy(), itemNamed(QStringLiteral("Concor")), true);
                QTest::qWait(150);
                return itemDialog(built, pos);
            } },
    };
}

} // namespace screens
