#include "pharmacy/core/records.h"

namespace pharmacy {

namespace {

using desk::Row;

QString textOf(const Row& r, const char* column) { return desk::s(r.value(QLatin1String(column))); }
double numberOf(const Row& r, const char* column) { return desk::n(r.value(QLatin1String(column))); }
qint64 wholeOf(const Row& r, const char* column) { return desk::i(r.value(QLatin1String(column))); }
bool deletedIn(const Row& r) { return !textOf(r, "deleted_at").isEmpty(); }

bool activeIn(const Row& r)
{
    // A missing mark is an item of before the mark: active.
    const QVariant v = r.value(QStringLiteral("is_active"));
    return v.isNull() || desk::i(v) == 1;
}

// A record writes a column only where its value differs from the row's as read, so a
// row read and written back is the row itself (its nulls, its number types). A text made
// empty is written as null, as the store keeps an absent text.
void putText(Row& r, const char* column, const QString& value)
{
    if (textOf(r, column) != value)
        r.insert(QLatin1String(column), value.isEmpty() ? QVariant() : QVariant(value));
}
void putNumber(Row& r, const char* column, double value)
{
    if (!r.contains(QLatin1String(column)) || numberOf(r, column) != value)
        r.insert(QLatin1String(column), value);
}
void putWhole(Row& r, const char* column, qint64 value)
{
    if (!r.contains(QLatin1String(column)) || wholeOf(r, column) != value)
        r.insert(QLatin1String(column), value);
}
void putFlag(Row& r, const char* column, bool value)
{
    if (!r.contains(QLatin1String(column)) || desk::b(r.value(QLatin1String(column))) != value)
        r.insert(QLatin1String(column), value ? 1 : 0);
}

QString titleOf(const QString& name, const QString& strength) { return (name + QLatin1Char(' ') + strength).trimmed(); }

} // namespace

Item Item::fromRow(const Row& r)
{
    Item it;
    it.id = textOf(r, "id");
    it.drugId = textOf(r, "drug_id");
    it.name = textOf(r, "name");
    it.genericName = textOf(r, "generic_name");
    it.strength = textOf(r, "strength");
    it.barcode = textOf(r, "barcode");
    it.shelf = textOf(r, "shelf");
    it.packUnits = wholeOf(r, "pack_units");
    it.stripUnits = wholeOf(r, "strip_units");
    it.sellPrice = numberOf(r, "sell_price");
    it.costPrice = numberOf(r, "cost_price");
    it.minStock = wholeOf(r, "min_stock");
    it.stockUnits = wholeOf(r, "stock_units");
    it.rxOnly = desk::b(r.value(QStringLiteral("rx_only")));
    it.active = activeIn(r);
    it.deleted = deletedIn(r);
    it.row = r;
    return it;
}

Row Item::toRow() const
{
    Row r = row;
    putText(r, "id", id);
    putText(r, "drug_id", drugId);
    putText(r, "name", name);
    putText(r, "generic_name", genericName);
    putText(r, "strength", strength);
    putText(r, "barcode", barcode);
    putText(r, "shelf", shelf);
    putWhole(r, "pack_units", packUnits);
    putWhole(r, "strip_units", stripUnits);
    putNumber(r, "sell_price", sellPrice);
    putNumber(r, "cost_price", costPrice);
    putWhole(r, "min_stock", minStock);
    putWhole(r, "stock_units", stockUnits);
    putFlag(r, "rx_only", rxOnly);
    if (activeIn(r) != active)
        r.insert(QStringLiteral("is_active"), active ? 1 : 0);
    return r;
}

QString Item::title() const { return titleOf(name, strength); }

Batch Batch::fromRow(const Row& r)
{
    Batch b;
    b.id = textOf(r, "id");
    b.itemId = textOf(r, "item_id");
    b.batchNo = textOf(r, "batch_no");
    b.expiresOn = textOf(r, "expires_on");
    b.unitCost = numberOf(r, "unit_cost");
    b.qtyUnits = wholeOf(r, "qty_units");
    b.row = r;
    return b;
}

Row Batch::toRow() const
{
    Row r = row;
    putText(r, "id", id);
    putText(r, "item_id", itemId);
    putText(r, "batch_no", batchNo);
    putText(r, "expires_on", expiresOn);
    putNumber(r, "unit_cost", unitCost);
    putWhole(r, "qty_units", qtyUnits);
    return r;
}

Customer Customer::fromRow(const Row& r)
{
    Customer c;
    c.id = textOf(r, "id");
    c.name = textOf(r, "name");
    c.phone = textOf(r, "phone");
    c.notes = textOf(r, "notes");
    c.balance = numberOf(r, "balance");
    c.creditLimit = numberOf(r, "credit_limit");
    c.deleted = deletedIn(r);
    c.row = r;
    return c;
}

Row Customer::toRow() const
{
    Row r = row;
    putText(r, "id", id);
    putText(r, "name", name);
    putText(r, "phone", phone);
    putText(r, "notes", notes);
    putNumber(r, "balance", balance);
    putNumber(r, "credit_limit", creditLimit);
    return r;
}

Sale Sale::fromRow(const Row& r)
{
    Sale s;
    s.id = textOf(r, "id");
    s.number = wholeOf(r, "number");
    s.customerId = textOf(r, "customer_id");
    s.subtotal = numberOf(r, "subtotal");
    s.discount = numberOf(r, "discount");
    s.total = numberOf(r, "total");
    s.paid = numberOf(r, "paid");
    s.cost = numberOf(r, "cost");
    s.returned = numberOf(r, "returned");
    s.notes = textOf(r, "notes");
    s.userId = textOf(r, "user_id");
    s.soldAt = textOf(r, "sold_at");
    s.method = textOf(r, "method");
    s.currency = textOf(r, "currency");
    s.rate = numberOf(r, "rate");
    s.paidForeign = numberOf(r, "paid_foreign");
    s.deviceId = textOf(r, "device_id");
    s.row = r;
    return s;
}

Row Sale::toRow() const
{
    Row r = row;
    putText(r, "id", id);
    putWhole(r, "number", number);
    putText(r, "customer_id", customerId);
    putNumber(r, "subtotal", subtotal);
    putNumber(r, "discount", discount);
    putNumber(r, "total", total);
    putNumber(r, "paid", paid);
    putNumber(r, "cost", cost);
    putNumber(r, "returned", returned);
    putText(r, "notes", notes);
    putText(r, "user_id", userId);
    putText(r, "sold_at", soldAt);
    putText(r, "method", method);
    putText(r, "currency", currency);
    putNumber(r, "rate", rate);
    putNumber(r, "paid_foreign", paidForeign);
    putText(r, "device_id", deviceId);
    return r;
}

SaleLine SaleLine::fromRow(const Row& r)
{
    SaleLine l;
    l.id = textOf(r, "id");
    l.saleId = textOf(r, "sale_id");
    l.itemId = textOf(r, "item_id");
    l.unit = textOf(r, "unit");
    l.qty = wholeOf(r, "qty");
    l.qtyUnits = wholeOf(r, "qty_units");
    l.returnedUnits = wholeOf(r, "returned_units");
    l.unitPrice = numberOf(r, "unit_price");
    l.total = numberOf(r, "total");
    l.cost = numberOf(r, "cost");
    l.itemName = textOf(r, "name");
    l.itemStrength = textOf(r, "strength");
    l.row = r;
    return l;
}

Row SaleLine::toRow() const
{
    Row r = row;
    putText(r, "id", id);
    putText(r, "sale_id", saleId);
    putText(r, "item_id", itemId);
    putText(r, "unit", unit);
    putWhole(r, "qty", qty);
    putWhole(r, "qty_units", qtyUnits);
    putWhole(r, "returned_units", returnedUnits);
    putNumber(r, "unit_price", unitPrice);
    putNumber(r, "total", total);
    putNumber(r, "cost", cost);
    // The joined item columns are no columns of the line.
    r.remove(QStringLiteral("name"));
    r.remove(QStringLiteral("strength"));
    r.remove(QStringLiteral("pack_units"));
    r.remove(QStringLiteral("strip_units"));
    return r;
}

QString SaleLine::title() const { return titleOf(itemName, itemStrength); }

} // namespace pharmacy
