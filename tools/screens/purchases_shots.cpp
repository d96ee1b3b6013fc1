// The purchases screens over the demo pharmacy: the list of invoices, an invoice half
// typed in (three lines, a supplier, the search showing its suggestions), the question on
// leaving it, lines filled by scanning packs, an invoice's page and a return to its supplier.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "desk/ui/kit/dropdown.h"
#include "desk/ui/kit/form_dialog.h"
#include "pharmacy/ui/screens/purchases/new_purchase_screen.h"
#include "pharmacy/ui/screens/purchases/purchase_invoice_screen.h"
#include "pharmacy/ui/screens/purchases/purchases_screen.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace screens {

namespace {

const QSize kWindow(1366, 820);

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

pharmacy::NewPurchaseScreen* newPurchase(pharmacy::PharmacyApp* app)
{
    auto* list = qobject_cast<pharmacy::PurchasesScreen*>(app->shell()->currentPage());
    if (!list)
        return nullptr;
    list->openNew();
    return qobject_cast<pharmacy::NewPurchaseScreen*>(app->shell()->currentPage());
}

// Types a pack's data matrix into `box` as a 2D scanner does, Ctrl+] before the serial.
void scanPack(QLineEdit* box, const QString& gtin, const QString& expiry, const QString& batch, const QString& serial)
{
    box->setFocus();
    for (const QChar c : QStringLiteral("]d201") + gtin + QStringLiteral("17") + expiry + QStringLiteral("10") + batch)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_BracketRight, QString(), Qt::ControlModifier);
    for (const QChar c : QStringLiteral("21") + serial)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(box, Qt::Key_Return);
}

// Demo items with an EAN-13, as their packs' GTIN-14.
QStringList gtinsOf(desk::Desk& desk, int count)
{
    QStringList out;
    for (const desk::Row& r : desk.db().q(QStringLiteral("SELECT barcode FROM ph_items WHERE deleted_at IS NULL AND "
                                                         "length(barcode) = 13 ORDER BY name LIMIT ?"),
                                          { count }))
        out << QStringLiteral("0") + desk::s(r.value(QStringLiteral("barcode")));
    return out;
}

// The demo invoice with the most lines, on its page.
pharmacy::PurchaseInvoiceScreen* invoicePage(pharmacy::PharmacyApp* app, desk::Desk& desk)
{
    auto* list = qobject_cast<pharmacy::PurchasesScreen*>(app->shell()->currentPage());
    const auto row = desk.db().one(QStringLiteral("SELECT purchase_id FROM ph_purchase_lines GROUP BY purchase_id "
                                                  "ORDER BY COUNT(*) DESC, purchase_id LIMIT 1"));
    if (!list || !row)
        return nullptr;
    list->openInvoice(desk::s(row->value(QStringLiteral("purchase_id"))));
    return qobject_cast<pharmacy::PurchaseInvoiceScreen*>(app->shell()->currentPage());
}

} // namespace

QList<Shot> purchasesShots()
{
    return {
        { QStringLiteral("purchases-list"), kWindow, [] { return static_cast<QWidget*>(demoSection("المشتريات")); }, {} },
        { QStringLiteral("purchases-new-empty"), kWindow,
          [] {
              auto* app = demoSection("المشتريات");
              newPurchase(app);
              return static_cast<QWidget*>(app);
          },
          {} },
        { QStringLiteral("purchases-new-half-entered"), kWindow,
          [] {
              auto* app = demoSection("المشتريات");
              auto* page = newPurchase(app);
              if (!page)
                  return static_cast<QWidget*>(app);
              const desk::Rows items = demoDesk().db().q(QStringLiteral(
                  "SELECT * FROM ph_items WHERE deleted_at IS NULL AND cost_price > 0 ORDER BY name LIMIT 3"));
              for (const desk::Row& item : items)
                  page->addItem(item);
              const QStringList packs { QStringLiteral("10"), QStringLiteral("5"), QStringLiteral("2") };
              const QStringList bonus { QStringLiteral("2"), QString(), QStringLiteral("1") };
              const QStringList batch { QStringLiteral("P2411"), QStringLiteral("AX-07"), QString() };
              const QStringList expiry { QStringLiteral("2028/04"), QStringLiteral("2027-11"), QString() };
              for (int k = 0; k < page->rows().size(); ++k) {
                  auto* row = page->rows()[k];
                  typeInto(row->packs(), packs[k]);
                  if (!bonus[k].isEmpty())
                      typeInto(row->bonus(), bonus[k]);
                  if (!batch[k].isEmpty())
                      typeInto(row->batch(), batch[k]);
                  if (!expiry[k].isEmpty())
                      typeInto(row->expiry(), expiry[k]);
              }
              if (const auto supplier = demoDesk().db().one(QStringLiteral("SELECT id FROM ph_suppliers ORDER BY name LIMIT 1")))
                  page->supplierPicker()->choose(desk::s(supplier->value(QStringLiteral("id"))));
              typeInto(page->referenceField()->lineEdit(), QStringLiteral("F-2291"));
              typeInto(page->paidField()->lineEdit(), QStringLiteral("20000"));
              typeInto(page->searchBox(), QStringLiteral("بانا"));
              page->searchChanged(page->searchBox()->text());
              return static_cast<QWidget*>(app);
          },
          {} },
        { QStringLiteral("purchases-new-refused"), kWindow,
          [] {
              auto* app = demoSection("المشتريات");
              auto* page = newPurchase(app);
              if (!page)
                  return static_cast<QWidget*>(app);
              if (const auto item = demoDesk().db().one(QStringLiteral("SELECT * FROM ph_items WHERE deleted_at IS NULL ORDER BY name LIMIT 1")))
                  page->addItem(*item);
              if (!page->rows().isEmpty())
                  typeInto(page->rows()[0]->packs(), QStringLiteral("0"));
              page->save();
              return static_cast<QWidget*>(app);
          },
          {} },
        { QStringLiteral("purchases-leave-confirmation"), kWindow,
          [] {
              // Typing keeps a draft: on a device of its own.
              static DemoOwner* owner = new DemoOwner;
              auto* app = owner->section("المشتريات");
              auto* page = newPurchase(app);
              if (!page)
                  return static_cast<QWidget*>(app);
              for (const desk::Row& item : owner->desk().db().q(QStringLiteral(
                       "SELECT * FROM ph_items WHERE deleted_at IS NULL AND cost_price > 0 ORDER BY name LIMIT 2")))
                  page->addItem(item);
              if (page->rows().size() == 2) {
                  typeInto(page->rows()[0]->packs(), QStringLiteral("12"));
                  typeInto(page->rows()[0]->expiry(), QStringLiteral("06/2027"));
                  typeInto(page->rows()[1]->batch(), QStringLiteral("AX-07"));
              }
              typeInto(page->referenceField()->lineEdit(), QStringLiteral("F-2291"));
              page->goBack();
              return static_cast<QWidget*>(app);
          },
          [](QWidget* w) { return withDialog(w); } },
        { QStringLiteral("purchases-line-by-scan"), kWindow,
          [] {
              static DemoOwner* owner = new DemoOwner;
              auto* app = owner->section("المشتريات");
              auto* page = newPurchase(app);
              if (!page)
                  return static_cast<QWidget*>(app);
              app->resize(kWindow);
              app->show();
              const QStringList gtins = gtinsOf(owner->desk(), 2);
              if (gtins.size() == 2) {
                  // Two packs of one batch, then a pack of another item.
                  scanPack(page->searchBox(), gtins[0], QStringLiteral("290630"), QStringLiteral("LOT42"), QStringLiteral("SN0001"));
                  scanPack(page->searchBox(), gtins[0], QStringLiteral("290630"), QStringLiteral("LOT42"), QStringLiteral("SN0002"));
                  scanPack(page->searchBox(), gtins[1], QStringLiteral("280100"), QStringLiteral("B7713"), QStringLiteral("SN0003"));
              }
              return static_cast<QWidget*>(app);
          },
          {} },
        { QStringLiteral("purchases-invoice"), kWindow,
          [] {
              auto* app = demoSection("المشتريات");
              invoicePage(app, demoDesk());
              return static_cast<QWidget*>(app);
          },
          [](QWidget* w) { return whenLoaded(w); } },
        { QStringLiteral("purchases-supplier-return"), kWindow,
          [] {
              static DemoOwner* owner = new DemoOwner;
              auto* app = owner->section("المشتريات");
              app->resize(kWindow);
              app->show();
              auto* page = invoicePage(app, owner->desk());
              if (!page)
                  return static_cast<QWidget*>(app);
              whenLoaded(app);
              page->returnLine(0);
              QApplication::processEvents();
              if (auto* dialog = page->findChild<desk::FormDialog*>()) {
                  if (auto* packs = dialog->findChild<desk::Field*>(QStringLiteral("returnPacks")))
                      typeInto(packs->lineEdit(), QStringLiteral("2"));
                  if (auto* reason = dialog->findChild<desk::Dropdown*>(QStringLiteral("returnReason")))
                      reason->setValue(QStringLiteral("damaged"));
              }
              return static_cast<QWidget*>(app);
          },
          [](QWidget* w) { return withDialog(w); } },
    };
}

} // namespace screens
