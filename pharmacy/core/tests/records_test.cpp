// The records money moves through: read from the rows the operations write, written back
// unchanged, and a changed value written in its column without touching the others.
#include "pharmacy/core/records.h"
#include "trade_fixture.h"

namespace pharmacy::test {
namespace {

class RecordsTest : public TradeFixture
{
protected:
    Row stored(const char* table, const QString& id) { return *db().find(QString::fromLatin1(table), id); }
};

TEST_F(RecordsTest, StoredRowsReadAndWrittenBackAreTheRowsThemselves)
{
    const Row it = addItem({ { QStringLiteral("strip_units"), 5 }, { QStringLiteral("barcode"), QStringLiteral("6221000") } });
    const QString itemId = desk::s(it["id"]);
    const QString batch = addBatch(itemId, dayOffset(40), 30, 7.5);
    const QString customer = addCustomer(QStringLiteral("أحمد"), 50000);
    const QString saleId = ph->sell({ line(it, 2), line(it, 3, QStringLiteral("unit")) }, customer, QStringLiteral("cash"), 500, 0);

    const Row item = stored("ph_items", itemId);
    EXPECT_EQ(Item::fromRow(item).toRow(), item);
    const Row b = stored("ph_batches", batch);
    EXPECT_EQ(Batch::fromRow(b).toRow(), b);
    const Row c = stored("ph_customers", customer);
    EXPECT_EQ(Customer::fromRow(c).toRow(), c);
    const Row s = stored("ph_sales", saleId);
    EXPECT_EQ(Sale::fromRow(s).toRow(), s);
    for (const Row& l : ph->saleLines(saleId)) {
        const Row own = stored("ph_sale_lines", desk::s(l["id"]));
        // Read with the item's columns, written back as the line alone.
        EXPECT_EQ(SaleLine::fromRow(l).toRow(), own);
    }
}

TEST_F(RecordsTest, FieldsReadTheirColumns)
{
    const Row it = addItem({ { QStringLiteral("strip_units"), 5 }, { QStringLiteral("strength"), QStringLiteral("500 mg") } });
    addBatch(desk::s(it["id"]), dayOffset(40), 30);
    const QString customer = addCustomer(QStringLiteral("أحمد"), 50000);
    const QString saleId = ph->sell({ line(it, 2) }, customer, QStringLiteral("cash"), 500, 0);

    const Item item = Item::fromRow(stored("ph_items", desk::s(it["id"])));
    EXPECT_EQ(item.title(), QStringLiteral("Item 1 500 mg"));
    EXPECT_EQ(item.packUnits, 10);
    EXPECT_EQ(item.stripUnits, 5);
    EXPECT_TRUE(item.active);
    EXPECT_FALSE(item.deleted);

    const Sale sale = Sale::fromRow(stored("ph_sales", saleId));
    EXPECT_EQ(sale.customerId, customer);
    EXPECT_DOUBLE_EQ(sale.total, 2000);
    EXPECT_DOUBLE_EQ(sale.paid, 500);
    EXPECT_DOUBLE_EQ(sale.owed(), 1500);
    EXPECT_EQ(Customer::fromRow(stored("ph_customers", customer)).balance, 1500);

    const QList<Row> lines = ph->saleLines(saleId);
    ASSERT_EQ(lines.size(), 1);
    const SaleLine l = SaleLine::fromRow(lines[0]);
    EXPECT_EQ(l.saleId, saleId);
    EXPECT_EQ(l.qty, 2);
    EXPECT_EQ(l.qtyUnits, 20);
    EXPECT_EQ(l.title(), QStringLiteral("Item 1 500 mg"));
}

TEST_F(RecordsTest, AChangeIsWrittenInItsColumnAndKeepsWhatTheRecordDoesNotKnow)
{
    const Row it = addItem();
    Row row = stored("ph_items", desk::s(it["id"]));
    row.insert(QStringLiteral("a_column_of_tomorrow"), QStringLiteral("kept"));
    Item item = Item::fromRow(row);
    item.sellPrice = 1250;
    item.shelf.clear();
    item.active = false;
    const Row written = item.toRow();
    EXPECT_EQ(written.value(QStringLiteral("a_column_of_tomorrow")), QStringLiteral("kept"));
    EXPECT_DOUBLE_EQ(desk::n(written.value(QStringLiteral("sell_price"))), 1250);
    EXPECT_EQ(desk::i(written.value(QStringLiteral("is_active"))), 0);
    // An emptied text is stored as none.
    EXPECT_TRUE(written.value(QStringLiteral("shelf")).isNull());
    for (const QString& column : { QStringLiteral("name"), QStringLiteral("pack_units"), QStringLiteral("cost_price") })
        EXPECT_EQ(written.value(column), row.value(column)) << column.toStdString();

    // An item of before the mark (no is_active) is active, and stays without a mark.
    row.remove(QStringLiteral("is_active"));
    EXPECT_TRUE(Item::fromRow(row).active);
    EXPECT_FALSE(Item::fromRow(row).toRow().contains(QStringLiteral("is_active")));
}

} // namespace
} // namespace pharmacy::test
