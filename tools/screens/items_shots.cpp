// The items and stock screens over the demo pharmacy: the list with each filter, an item
// with several batches and movements, and the counting page in the middle of a count.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/items/items_screen.h"
#include "pharmacy/ui/screens/items/stock_count_screen.h"

#include <QLineEdit>
#include <QTest>

namespace screens {

namespace {

using namespace desk;

const QSize kWindow(1366, 820);

pharmacy::ItemsScreen* itemsIn(pharmacy::PharmacyApp* app)
{
    return qobject_cast<pharmacy::ItemsScreen*>(app->shell()->currentPage());
}

QWidget* filtered(pharmacy::StockFilter filter)
{
    auto* app = demoSection("الأصناف والمخزون");
    if (auto* items = itemsIn(app))
        items->setFilter(filter);
    return app;
}

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

QList<Shot> itemsShots()
{
    using pharmacy::StockFilter;
    return {
        { QStringLiteral("items-list"), kWindow, [] { return filtered(StockFilter::all); }, {} },
        { QStringLiteral("items-low"), kWindow, [] { return filtered(StockFilter::low); }, {} },
        { QStringLiteral("items-out"), kWindow, [] { return filtered(StockFilter::out); }, {} },
        { QStringLiteral("items-expiring"), kWindow, [] { return filtered(StockFilter::expiring); }, {} },
        { QStringLiteral("items-no-results"), kWindow,
          [] {
              auto* app = demoSection("الأصناف والمخزون");
              if (auto* items = itemsIn(app))
                  items->setSearch(QStringLiteral("لا يوجد شيء كهذا"));
              return static_cast<QWidget*>(app);
          },
          {} },
        { QStringLiteral("item-page"), kWindow,
          [] {
              auto* app = demoSection("الأصناف والمخزون");
              // The item with the most batches on the shelf.
              const auto row = demoDesk().db().one(QStringLiteral(
                  "SELECT item_id FROM ph_batches WHERE qty_units > 0 GROUP BY item_id ORDER BY COUNT(*) DESC, "
                  "(SELECT COUNT(*) FROM ph_movements m WHERE m.item_id = ph_batches.item_id) DESC LIMIT 1"));
              if (auto* items = itemsIn(app); items && row)
                  items->openItem(desk::s(row->value(QStringLiteral("item_id"))));
              return static_cast<QWidget*>(app);
          },
          {} },
        { QStringLiteral("items-stock-count"), kWindow,
          [] {
              // Recording a count writes adjustments: on a device of its own.
              static DemoOwner* counting = new DemoOwner;
              auto* app = counting->section("الأصناف والمخزون");
              auto* items = itemsIn(app);
              if (!items)
                  return static_cast<QWidget*>(app);
              items->openCount();
              auto* count = qobject_cast<pharmacy::StockCountScreen*>(app->shell()->currentPage());
              if (!count)
                  return static_cast<QWidget*>(app);
              // Three items counted (one matching, one short, one over), the fourth scanned.
              const desk::Rows stocked = counting->desk().db().q(QStringLiteral(
                  "SELECT * FROM ph_items WHERE stock_units > 30 AND deleted_at IS NULL ORDER BY name LIMIT 4"));
              const qint64 deltas[] = { 0, -3, 2 };
              for (int k = 0; k < 3 && k < stocked.size(); ++k) {
                  count->submit(desk::s(stocked[k].value(QStringLiteral("barcode"))).isEmpty()
                                    ? desk::s(stocked[k].value(QStringLiteral("name")))
                                    : desk::s(stocked[k].value(QStringLiteral("barcode"))));
                  const qint64 units = desk::i(stocked[k].value(QStringLiteral("stock_units"))) + deltas[k];
                  count->unitsField()->setText(QString::number(units));
                  count->record();
              }
              if (stocked.size() > 3) {
                  count->submit(desk::s(stocked[3].value(QStringLiteral("name"))));
                  typeInto(count->packsField()->lineEdit(), QStringLiteral("4"));
              }
              return static_cast<QWidget*>(app);
          },
          {} },
    };
}

} // namespace screens
