#pragma once

#include "desk/ui/kit/data_list.h"

#include <QList>
#include <QMap>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace desk {
class EmptyState;
}

namespace pharmacy::orders {

class CatalogueRow;
class CatalogueHeader;

// A warehouse's catalogue: a header over one row per product (name, strength and second
// line; offer; expiry; price with the public price; a packs stepper), or an empty state.
// Laid out like a DataList; below kCompactBelow pixels the offer moves into the product's
// first line and the expiry into its second, so that the name keeps its room.
class CatalogueList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 640;
    using QtyFactory = std::function<QWidget*(const QVariantMap& product)>;

    explicit CatalogueList(QWidget* parent = nullptr);

    // Rebuilds the rows; `qty` makes the stepper of a product; `search` names an empty result.
    void setProducts(const QVariantList& items, QtyFactory qty, const QString& search);
    // Replaces the stepper of one product (the basket changed).
    void setQty(const QString& productId, QWidget* qty);

    int rowCount() const { return int(m_rows.size()); }
    CatalogueRow* row(int index) const { return m_rows.value(index); }
    CatalogueRow* rowOf(const QString& productId) const { return m_byId.value(productId); }
    desk::EmptyState* empty() const { return m_empty; }
    bool compact() const { return m_compact; }
    const QList<desk::Col>& columns() const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QList<QWidget*> cells(const QVariantMap& product, QWidget* qty) const;
    void rebuild();

    CatalogueHeader* m_header = nullptr;
    QStackedLayout* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsHost = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_emptyHost = nullptr;
    desk::EmptyState* m_empty = nullptr;
    QList<CatalogueRow*> m_rows;
    QMap<QString, CatalogueRow*> m_byId;
    QVariantList m_items;
    QtyFactory m_qty;
    QString m_search;
    bool m_compact = false;
};

// One catalogue line: a widget per column, placed where the list's columns are.
class CatalogueRow : public QWidget
{
    Q_OBJECT
public:
    CatalogueRow(const CatalogueList* list, const QList<QWidget*>& cells, QWidget* parent);
    void setCell(int column, QWidget* w);
    QWidget* cell(int column) const { return m_cells.value(column); }
    // The packs stepper, always the last cell.
    QWidget* qty() const { return m_cells.isEmpty() ? nullptr : m_cells.last(); }
    void place();

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void paintEvent(QPaintEvent*) override;

private:
    const CatalogueList* m_list;
    QList<QWidget*> m_cells;
};

} // namespace pharmacy::orders
