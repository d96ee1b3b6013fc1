#pragma once

#include "desk/core/util/util.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <memory>

class QWidget;

namespace pharmacy {

class Pharmacy;

// The dialogs that create or change an item and its stock, opened by the counter, the
// items screens and the purchase entry. Each is a form dialog belonging to `context` (it
// closes, answering as cancelled, when that page goes), checks what was typed, shows a
// refusal in the dialog with its message and closes on success.

// The item editor: a new item (with the catalogue picker first) when `item` is none,
// else that row; `barcode` prefills a new item's barcode. The saved item's id, or none
// when the dialog was closed without saving.
QCoro::Task<std::optional<QString>> editItem(QWidget* context, std::shared_ptr<Pharmacy> pharmacy, std::optional<desk::Row> item = {},
                                             QString barcode = {});

// Adds a batch of stock to `item`. With `fromDrug` (right after the item was made from
// the catalogue at the counter) the pack's selling price comes first and is required, and
// an empty quantity saves the prices only. True when it saved.
QCoro::Task<bool> addStockDialog(QWidget* context, std::shared_ptr<Pharmacy> pharmacy, desk::Row item, bool fromDrug = false);

// Records a count of `item`; the page behind (when still shown) tells the difference.
// True when it saved.
QCoro::Task<bool> countDialog(QWidget* context, std::shared_ptr<Pharmacy> pharmacy, desk::Row item);

// The expiry typed in the add-stock dialog, as Pharmacy::readExpiry reads it: an empty
// text gives an empty expiry, a month ("2027-06", "06/2027") its 28th, a day itself (a
// time after it dropped); none when it does not read as a date.
std::optional<QString> expiryFromText(const QString& typed);

} // namespace pharmacy
