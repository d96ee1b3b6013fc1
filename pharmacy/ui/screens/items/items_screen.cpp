#include "pharmacy/ui/screens/items/items_screen.h"

#include "desk/core/session/desk.h"
#include "desk/core/text/gs1.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/list_page.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/items/item_dialogs.h"
#include "pharmacy/ui/screens/items/item_screen.h"
#include "pharmacy/ui/screens/items/stock_count_screen.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace pharmacy {

using desk::Cell;
using desk::Row;
using desk::Rows;

namespace {

desk::DeskPage::Options frame(Pharmacy& ph)
{
    QList<QWidget*> actions;
    if (ph.desk().can(QStringLiteral("stock"))) {
        auto* count = desk::iconButton(QStringLiteral("جرد المخزون"), desk::Icon::CheckCircle);
        count->setObjectName(QStringLiteral("openCount"));
        actions << count;
    }
    if (ph.desk().can(QStringLiteral("items"))) {
        auto* add = desk::iconButton(QStringLiteral("صنف جديد"), desk::Icon::Plus, desk::ButtonKind::Primary);
        add->setObjectName(QStringLiteral("newItem"));
        actions << add;
    }
    return { .title = QStringLiteral("الأصناف والمخزون"),
             .subtitle = QStringLiteral("الكميات من الطبخات، والأقرب انتهاءً يُباع أولاً"),
             .actions = actions,
             .body = new QWidget };
}

// The item cell: "name  strength" with the generic name and barcode under it.
Cell itemCell(const Row& item)
{
    QStringList under;
    for (const char* key : { "generic_name", "barcode" }) {
        const QString v = desk::s(item.value(QLatin1String(key))).trimmed();
        if (!v.isEmpty())
            under << v;
    }
    return desk::cellText(desk::s(item.value(QStringLiteral("name"))))
        .withStrong(desk::s(item.value(QStringLiteral("strength"))))
        .withSub(under.join(QStringLiteral(" · ")));
}

} // namespace

ItemsScreen::ItemsScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent)
    : desk::DeskPage(frame(*ph), parent)
    , m_ph(ph)
{
    setObjectName(QStringLiteral("itemsScreen"));
    if (auto* count = findChild<QPushButton*>(QStringLiteral("openCount")))
        connect(count, &QPushButton::clicked, this, &ItemsScreen::openCount);
    if (auto* add = findChild<QPushButton*>(QStringLiteral("newItem")))
        connect(add, &QPushButton::clicked, this, [this] { editItem(this, m_ph); });

    QList<desk::ListPage::Filter> filters;
    for (const StockFilter f : kStockFilters)
        filters.append({ .label = filterLabel(f), .name = QStringLiteral("filter_%1").arg(int(f)), .checked = f == m_filter });
    // The search has the focus on opening: a scan or a name goes straight in.
    auto* page = new desk::ListPage({ .search = { .onChanged = [this](const QString& text) {
                                                     m_search = text;
                                                     refilter();
                                                 },
                                                 .onSubmit = [this](const QString& text) { openScanned(text); },
                                                 .hint = QStringLiteral("اسم، اسم علمي، باركود أو رف…"),
                                                 .autofocus = true,
                                                 .width = 320 },
                                      .searchName = QStringLiteral("itemsSearch"),
                                      .filters = filters,
                                      .exclusive = true,
                                      .onChosen = [this](int k) { setFilter(kStockFilters[k]); },
                                      .beforeFilters = 6 },
                                    body());
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(page);
    m_searchBox = page->searchBox();
    m_chips = page->chips();

    auto load = [this]() { return listItems(*m_ph, m_search, m_filter); };
    m_live = new desk::Live<Rows>(
        &m_ph->desk().db(), load, [this](const Rows& rows, QWidget* current) { return build(rows, current); },
        { m_search, int(m_filter) }, page);
    page->setList(m_live);
    connect(m_live, &desk::LiveBase::loadFailed, this, [this](const QString& error) { desk::toast(this, error, true); });
}

QWidget* ItemsScreen::build(const Rows& items, QWidget* current)
{
    QList<desk::CellRow> rows;
    rows.reserve(items.size());
    for (const Row& r : items) {
        const QString shelf = desk::s(r.value(QStringLiteral("shelf"))).trimmed();
        rows.append({ itemCell(r),
                      shelf.isEmpty() ? desk::cellText(QStringLiteral("—")).withColor(desk::color::faint) : desk::cellText(shelf),
                      _stockPill(r),
                      _expiry(r.value(QStringLiteral("next_expiry"))),
                      desk::money(r.value(QStringLiteral("sell_price")), true) });
    }
    const bool narrowed = !m_search.trimmed().isEmpty() || m_filter != StockFilter::all;
    auto* empty = narrowed ? new desk::EmptyState({ .icon = desk::Icon::Search, .title = QStringLiteral("لا نتائج") })
                           : new desk::EmptyState({ .icon = desk::Icon::Box,
                                                    .title = QStringLiteral("لا توجد أصناف بعد"),
                                                    .message = QStringLiteral("أضف أصنافك أو استلم فاتورة شراء لتظهر هنا.") });
    empty->setObjectName(QStringLiteral("itemsEmpty"));
    if (current) {
        m_list->setRows(std::move(rows));
        m_list->setEmpty(empty);
        return current;
    }
    m_list = new desk::DataList({ .columns = { { .title = QStringLiteral("الصنف"), .flex = 5 },
                                              { .title = QStringLiteral("الرف"), .flex = 1 },
                                              { .title = QStringLiteral("المخزون"), .flex = 3 },
                                              { .title = QStringLiteral("أقرب انتهاء"), .flex = 2 },
                                              { .title = QStringLiteral("سعر العلبة"), .flex = 2, .end = true } },
                                  .rows = std::move(rows),
                                  .empty = empty,
                                  .onTap = [this](int row) {
                                      const Rows now = shown();
                                      if (row >= 0 && row < now.size())
                                          openItem(desk::s(now[row].value(QStringLiteral("id"))));
                                  } });
    m_list->setObjectName(QStringLiteral("itemsList"));
    return m_list;
}

Rows ItemsScreen::shown() const
{
    return m_live->data() ? *m_live->data() : Rows {};
}

desk::Chip* ItemsScreen::chip(StockFilter filter) const
{
    return m_chips.value(int(filter));
}

void ItemsScreen::setSearch(const QString& text)
{
    m_searchBox->setText(text);
    m_search = text;
    refilter();
}

void ItemsScreen::setFilter(StockFilter filter)
{
    m_filter = filter;
    if (desk::Chip* c = chip(filter))
        c->setChecked(true);
    refilter();
}

void ItemsScreen::refilter()
{
    m_live->setDeps({ m_search, int(m_filter) });
}

void ItemsScreen::openItem(const QString& itemId, const QString& scannedBatch)
{
    if (desk::DeskShell* shell = desk::DeskShell::find(this))
        shell->push(new ItemScreen(m_ph, itemId, nullptr, scannedBatch), this);
}

bool ItemsScreen::openScanned(const QString& text)
{
    try {
        if (const auto code = desk::parseGs1(text)) {
            const Pharmacy::ScannedPack pack = m_ph->byGs1(*code);
            if (!pack.item) {
                desk::toast(this, QStringLiteral("لا يوجد صنف بهذا الباركود."), true);
                return false;
            }
            // Ready for the next scan when the page comes back.
            setSearch({});
            openItem(desk::s(pack.item->value(QStringLiteral("id"))),
                     pack.batch ? desk::s(pack.batch->value(QStringLiteral("id"))) : QString());
            return true;
        }
        // A plain barcode opens its item as well; a name waits for a click or Down.
        if (const auto item = m_ph->byBarcode(desk::latinDigits(text.trimmed()))) {
            setSearch({});
            openItem(desk::s(item->value(QStringLiteral("id"))));
            return true;
        }
    } catch (const std::exception& e) {
        desk::toast(this, desk::errorText(e), true);
    }
    return false;
}

void ItemsScreen::openCount()
{
    if (desk::DeskShell* shell = desk::DeskShell::find(this))
        shell->push(new StockCountScreen(m_ph), this);
}

} // namespace pharmacy
