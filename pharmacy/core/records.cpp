#include "pharmacy/core/records.h"

#include <variant>

namespace pharmacy {

namespace {

using desk::Row;

// One column of a record's row and the member that holds it. A record's columns are one
// table below; reading and writing walk it.
template <class R>
struct Column
{
    const char* name;
    std::variant<QString R::*, double R::*, qint64 R::*, bool R::*> member;
};

// Reads every column of `columns` into `record`: texts as text, amounts as numbers, counts
// rounded to whole numbers, marks as yes or no.
template <class R, size_t N>
void readColumns(R& record, const Row& row, const Column<R> (&columns)[N])
{
    for (const Column<R>& c : columns) {
        const QVariant v = row.value(QLatin1String(c.name));
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(record.*member)>;
                if constexpr (std::is_same_v<T, QString>)
                    record.*member = desk::s(v);
                else if constexpr (std::is_same_v<T, double>)
                    record.*member = desk::n(v);
                else if constexpr (std::is_same_v<T, qint64>)
                    record.*member = desk::i(v);
                else
                    record.*member = desk::b(v);
            },
            c.member);
    }
}

// Writes every column of `columns` whose value differs from the row's as read, so that a
// row read and written back is the row itself (its nulls, its number types). A text made
// empty is written as null, as the store keeps an absent text; a mark as 1 or 0.
template <class R, size_t N>
void writeColumns(const R& record, Row& row, const Column<R> (&columns)[N])
{
    for (const Column<R>& c : columns) {
        const QLatin1String name(c.name);
        const QVariant was = row.value(name);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(record.*member)>;
                const T& value = record.*member;
                if constexpr (std::is_same_v<T, QString>) {
                    if (desk::s(was) != value)
                        row.insert(name, value.isEmpty() ? QVariant() : QVariant(value));
                } else if constexpr (std::is_same_v<T, double>) {
                    if (!row.contains(name) || desk::n(was) != value)
                        row.insert(name, value);
                } else if constexpr (std::is_same_v<T, qint64>) {
                    if (!row.contains(name) || desk::i(was) != value)
                        row.insert(name, value);
                } else {
                    if (!row.contains(name) || desk::b(was) != value)
                        row.insert(name, value ? 1 : 0);
                }
            },
            c.member);
    }
}

const Column<Item> kItemColumns[] = {
    { "id", &Item::id },
    { "drug_id", &Item::drugId },
    { "name", &Item::name },
    { "generic_name", &Item::genericName },
    { "strength", &Item::strength },
    { "barcode", &Item::barcode },
    { "shelf", &Item::shelf },
    { "pack_units", &Item::packUnits },
    { "strip_units", &Item::stripUnits },
    { "sell_price", &Item::sellPrice },
    { "cost_price", &Item::costPrice },
    { "min_stock", &Item::minStock },
    { "stock_units", &Item::stockUnits },
    { "rx_only", &Item::rxOnly },
};

const Column<Batch> kBatchColumns[] = {
    { "id", &Batch::id },
    { "item_id", &Batch::itemId },
    { "batch_no", &Batch::batchNo },
    { "expires_on", &Batch::expiresOn },
    { "unit_cost", &Batch::unitCost },
    { "qty_units", &Batch::qtyUnits },
};

const Column<Customer> kCustomerColumns[] = {
    { "id", &Customer::id },
    { "name", &Customer::name },
    { "phone", &Customer::phone },
    { "notes", &Customer::notes },
    { "balance", &Customer::balance },
    { "credit_limit", &Customer::creditLimit },
};

const Column<Sale> kSaleColumns[] = {
    { "id", &Sale::id },
    { "number", &Sale::number },
    { "customer_id", &Sale::customerId },
    { "subtotal", &Sale::subtotal },
    { "discount", &Sale::discount },
    { "total", &Sale::total },
    { "paid", &Sale::paid },
    { "cost", &Sale::cost },
    { "returned", &Sale::returned },
    { "notes", &Sale::notes },
    { "user_id", &Sale::userId },
    { "sold_at", &Sale::soldAt },
    { "method", &Sale::method },
    { "currency", &Sale::currency },
    { "rate", &Sale::rate },
    { "paid_foreign", &Sale::paidForeign },
    { "device_id", &Sale::deviceId },
};

const Column<SaleLine> kSaleLineColumns[] = {
    { "id", &SaleLine::id },
    { "sale_id", &SaleLine::saleId },
    { "item_id", &SaleLine::itemId },
    { "unit", &SaleLine::unit },
    { "qty", &SaleLine::qty },
    { "qty_units", &SaleLine::qtyUnits },
    { "returned_units", &SaleLine::returnedUnits },
    { "unit_price", &SaleLine::unitPrice },
    { "total", &SaleLine::total },
    { "cost", &SaleLine::cost },
};

// What a line is read with of its item (Pharmacy::saleLines): none of the line's columns.
const Column<SaleLine> kSaleLineItemColumns[] = {
    { "name", &SaleLine::itemName },
    { "strength", &SaleLine::itemStrength },
};
const char* const kSaleLineJoined[] = { "name", "strength", "pack_units", "strip_units" };

bool deletedIn(const Row& r) { return !desk::s(r.value(QStringLiteral("deleted_at"))).isEmpty(); }

// A missing mark is an item of before the mark: active.
bool activeIn(const Row& r)
{
    const QVariant v = r.value(QStringLiteral("is_active"));
    return v.isNull() || desk::i(v) == 1;
}

QString titleOf(const QString& name, const QString& strength) { return (name + QLatin1Char(' ') + strength).trimmed(); }

// The record read from `row` by its table, and the row kept.
template <class R, size_t N>
R readRecord(const Row& row, const Column<R> (&columns)[N])
{
    R record;
    readColumns(record, row, columns);
    record.row = row;
    return record;
}

template <class R, size_t N>
Row writeRecord(const R& record, const Column<R> (&columns)[N])
{
    Row row = record.row;
    writeColumns(record, row, columns);
    return row;
}

} // namespace

Item Item::fromRow(const Row& r)
{
    Item it = readRecord(r, kItemColumns);
    it.active = activeIn(r);
    it.deleted = deletedIn(r);
    return it;
}

Row Item::toRow() const
{
    Row r = writeRecord(*this, kItemColumns);
    if (activeIn(r) != active)
        r.insert(QStringLiteral("is_active"), active ? 1 : 0);
    return r;
}

QString Item::title() const { return titleOf(name, strength); }

Batch Batch::fromRow(const Row& r) { return readRecord(r, kBatchColumns); }

Row Batch::toRow() const { return writeRecord(*this, kBatchColumns); }

Customer Customer::fromRow(const Row& r)
{
    Customer c = readRecord(r, kCustomerColumns);
    c.deleted = deletedIn(r);
    return c;
}

Row Customer::toRow() const { return writeRecord(*this, kCustomerColumns); }

Sale Sale::fromRow(const Row& r) { return readRecord(r, kSaleColumns); }

Row Sale::toRow() const { return writeRecord(*this, kSaleColumns); }

SaleLine SaleLine::fromRow(const Row& r)
{
    SaleLine l = readRecord(r, kSaleLineColumns);
    readColumns(l, r, kSaleLineItemColumns);
    return l;
}

Row SaleLine::toRow() const
{
    Row r = writeRecord(*this, kSaleLineColumns);
    for (const char* joined : kSaleLineJoined)
        r.remove(QLatin1String(joined));
    return r;
}

QString SaleLine::title() const { return titleOf(itemName, itemStrength); }

} // namespace pharmacy
