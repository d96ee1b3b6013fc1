// The purchases screens over the demo pharmacy: the list of invoices and an invoice half
// typed in (three lines, a supplier, the search showing its suggestions).
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/purchases/new_purchase_screen.h"
#include "pharmacy/ui/screens/purchases/purchases_screen.h"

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
    };
}

} // namespace screens
