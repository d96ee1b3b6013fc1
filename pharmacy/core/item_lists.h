#pragma once

// The item lists the items pages show, without a widget: the list with its stock filters,
// an item's latest movements and the labels of both.

#include "desk/core/util/util.h"

#include <QList>
#include <QString>
#include <optional>

namespace pharmacy {

class Pharmacy;

// The filters of the item list, in the order of their chips; `inactive` lists the items
// switched off, which every other filter leaves out.
enum class StockFilter { all, low, out, expiring, inactive };
inline constexpr StockFilter kStockFilters[] = { StockFilter::all, StockFilter::low, StockFilter::out,
                                                 StockFilter::expiring, StockFilter::inactive };
QString filterLabel(StockFilter filter);

// The list shows at most this many items (by name), an item page this many movements.
inline constexpr int kItemsListLimit = 400;
inline constexpr int kMovementsLimit = 100;

// Items not deleted, by name, each with `next_expiry` (the earliest expiry of its batches
// holding stock). `search` (trimmed) matches a part of the name or generic name and the
// whole barcode in Latin digits, and the whole shelf as typed; a scanned pack code (GS1)
// matches the barcodes inside its GTIN. The low and expiring filters are the stock
// watch's conditions of Pharmacy, so the list, the alerts and the dashboard agree; low
// leaves out what is out of stock (its own filter). Items switched off show only under
// `inactive`.
desk::Rows listItems(Pharmacy& ph, const QString& search, StockFilter filter);

// The item's latest movements, newest first.
desk::Rows latestMovements(Pharmacy& ph, const QString& itemId);
// The label of a movement type; an unknown type reads as itself.
QString movementLabel(const QString& type);

// Another item (not deleted, not `exceptId`) whose barcode is `barcode`: the editor refuses
// a second item with the same barcode. None for an empty barcode.
std::optional<desk::Row> itemWithBarcode(Pharmacy& ph, const QString& barcode, const QString& exceptId);

} // namespace pharmacy
