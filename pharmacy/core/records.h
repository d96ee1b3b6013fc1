#pragma once
// The records money moves through, as plain values: an item, one of its batches, a
// customer, a sale and a sale's line. Each is read from its row and written back to one in
// this file only, so that a column's name is spelled once. Columns a record does not know
// stay in the row it came from (`toRow` writes over a copy of it, and only the columns
// whose value changed): a record never loses what a newer server or another product wrote,
// and a row read and written back is the row itself.

#include "desk/core/util/util.h"

#include <QString>
#include <algorithm>

namespace pharmacy {

// ph_items: what the counter, the receipt and the stock rules read of an item.
struct Item
{
    QString id;
    QString drugId;
    QString name;
    QString genericName;
    QString strength;
    QString barcode;
    QString shelf;
    qint64 packUnits = 1;  // units in a pack (as stored: the rules read below 1 as 1)
    qint64 stripUnits = 0; // units in a strip; 0: not sold by the strip
    double sellPrice = 0;  // of a pack
    double costPrice = 0;  // of a pack
    qint64 minStock = 0;   // in units; 0: no minimum
    qint64 stockUnits = 0;
    bool rxOnly = false;   // the item's own mark (Pharmacy::prescriptionOnly also asks the catalogue)
    bool active = true;    // switched off: out of the counter's search and the lists
    bool deleted = false;
    desk::Row row;         // the row as read

    static Item fromRow(const desk::Row& row);
    desk::Row toRow() const;
    // "name strength", as the receipt and the lists print it.
    QString title() const;
};

// ph_batches
struct Batch
{
    QString id;
    QString itemId;
    QString batchNo;
    QString expiresOn; // "yyyy-MM-dd" as stored, empty without an expiry
    double unitCost = 0;
    qint64 qtyUnits = 0;
    desk::Row row;

    static Batch fromRow(const desk::Row& row);
    desk::Row toRow() const;
};

// ph_customers
struct Customer
{
    QString id;
    QString name;
    QString phone;
    QString notes;
    double balance = 0;     // what the customer owes
    double creditLimit = 0; // 0: no limit
    bool deleted = false;
    desk::Row row;

    static Customer fromRow(const desk::Row& row);
    desk::Row toRow() const;
};

// ph_sales
struct Sale
{
    QString id;
    qint64 number = 0;
    QString customerId; // empty: a walk-in sale
    double subtotal = 0;
    double discount = 0;
    double total = 0;   // after the discount
    double paid = 0;    // at the counter, in the workspace's currency
    double cost = 0;
    double returned = 0; // the money given back since
    QString notes;
    QString userId;
    QString soldAt;     // UTC "yyyy-MM-dd HH:mm:ss"
    QString method;     // a payment method's code
    QString currency;   // a foreign currency paid in, empty for none
    double rate = 0;
    double paidForeign = 0;
    QString deviceId;
    desk::Row row;

    static Sale fromRow(const desk::Row& row);
    desk::Row toRow() const;
    // What stays on the customer's account: total - paid - returned.
    double owed() const { return total - paid - returned; }
};

// ph_sale_lines, with the item's name and strength when read with them (Pharmacy::saleLines).
struct SaleLine
{
    QString id;
    QString saleId;
    QString itemId;
    QString unit;   // pack, strip or unit
    qint64 qty = 0; // in `unit`
    qint64 qtyUnits = 0;
    qint64 returnedUnits = 0;
    double unitPrice = 0;
    double total = 0;
    double cost = 0;
    QString itemName;     // read with the line, not one of its columns
    QString itemStrength; // read with the line, not one of its columns
    desk::Row row;

    static SaleLine fromRow(const desk::Row& row);
    desk::Row toRow() const;
    QString title() const;
    // Units not returned yet (never below 0).
    qint64 unitsLeft() const { return std::max<qint64>(0, qtyUnits - returnedUnits); }
};

} // namespace pharmacy
