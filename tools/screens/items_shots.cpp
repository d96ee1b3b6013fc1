// The items and stock screens over the demo pharmacy: the list with each filter, an item
// with several batches and movements, the counting page in the middle of a count and with
// a scanned pack, and an item switched off.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/db/local_db.h"
#include "desk/core/text/gs1.h"
#include "desk/core/util/clock.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/items/item_screen.h"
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
        { QStringLiteral("items-stock-count-scan"), kWindow,
          [] {
              auto* app = demoSection("الأصناف والمخزون");
              auto* items = itemsIn(app);
              if (!items)
                  return static_cast<QWidget*>(app);
              items->openCount();
              auto* count = qobject_cast<pharmacy::StockCountScreen*>(app->shell()->currentPage());
              const auto item = demoDesk().db().one(QStringLiteral(
                  "SELECT barcode FROM ph_items WHERE deleted_at IS NULL AND length(barcode) = 13 AND stock_units > 0 ORDER BY name LIMIT 1"));
              if (!count || !item)
                  return static_cast<QWidget*>(app);
              // A pack whose expiry is near: the count shows it in amber beside the item.
              const QString expiry = desk::Clock::now().date().addDays(40).toString(QStringLiteral("yyMMdd"));
              count->submit(QStringLiteral("]d201") + QStringLiteral("0") + desk::s(item->value(QStringLiteral("barcode")))
                            + QStringLiteral("17") + expiry + QStringLiteral("10P2411") + QChar(desk::kGroupSeparatorMark)
                            + QStringLiteral("21SN77"));
              return static_cast<QWidget*>(app);
          },
          {} },
        { QStringLiteral("item-page-switched-off"), kWindow,
          [] {
              // Switching an item off writes: on a device of its own.
              static DemoOwner* owner = new DemoOwner;
              auto* app = owner->section("الأصناف والمخزون");
              const auto row = owner->desk().db().one(QStringLiteral(
                  "SELECT item_id FROM ph_batches WHERE qty_units > 0 GROUP BY item_id ORDER BY COUNT(*) DESC LIMIT 1"));
              if (auto* items = itemsIn(app); items && row) {
                  const QString id = desk::s(row->value(QStringLiteral("item_id")));
                  owner->pharmacy()->setItemActive(id, false);
                  items->openItem(id);
              }
              return static_cast<QWidget*>(app);
          },
          [](QWidget* w) { return whenLoaded(w); } },
    };
}

} // namespace screens
