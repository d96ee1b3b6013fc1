#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"
#include "pharmacy/ui/screens/items/items_data.h"

#include <QList>
#include <memory>

namespace desk {
class Chip;
class DataList;
class SearchBox;
template <class T>
class Live;
}

namespace pharmacy {

class Pharmacy;

// "الأصناف والمخزون": the live item list with a search (focused on opening) and the stock
// filters (chips), each item with its shelf, stock pill, nearest expiry and pack price. A
// row opens the item's page, and so does Enter on a scanned barcode or pack code;
// "جرد المخزون" opens the counting page, "صنف جديد" the editor.
class ItemsScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    explicit ItemsScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent = nullptr);

    QString search() const { return m_search; }
    StockFilter filter() const { return m_filter; }
    void setSearch(const QString& text);
    void setFilter(StockFilter filter);

    // The rows shown, in order (empty until the first load).
    desk::Rows shown() const;
    desk::DataList* list() const { return m_list; }
    desk::SearchBox* searchBox() const { return m_searchBox; }
    desk::Chip* chip(StockFilter filter) const;

    // The item's page; `scannedBatch` marks the batch a scan named.
    void openItem(const QString& itemId, const QString& scannedBatch = {});
    // Enter in the search: a pack code or a barcode opens its item; false when nothing opened.
    bool openScanned(const QString& text);
    void openCount();

private:
    QWidget* build(const desk::Rows& rows, QWidget* current);
    void refilter();

    std::shared_ptr<Pharmacy> m_ph;
    QString m_search;
    StockFilter m_filter = StockFilter::all;
    desk::SearchBox* m_searchBox = nullptr;
    QList<desk::Chip*> m_chips;
    desk::Live<desk::Rows>* m_live = nullptr;
    desk::DataList* m_list = nullptr;
};

} // namespace pharmacy
