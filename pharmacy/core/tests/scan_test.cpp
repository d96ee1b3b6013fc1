#include "trade_fixture.h"

#include "desk/core/text/gs1.h"

namespace pharmacy::test {
namespace {

using desk::Gs1Code;

class ScanTest : public TradeFixture
{
protected:
    static Gs1Code code(const QString& gtin, const QString& expiry = {}, const QString& batch = {})
    {
        return Gs1Code { gtin, expiry, batch, {} };
    }
};

TEST_F(ScanTest, FindsTheItemByTheBarcodesInsideTheGtin)
{
    const QString ean13 = desk::s(addItem({ { QStringLiteral("barcode"), QStringLiteral("6285074000123") } })["id"]);
    const QString upc = desk::s(addItem({ { QStringLiteral("barcode"), QStringLiteral("012345678905") } })["id"]);
    const QString ean8 = desk::s(addItem({ { QStringLiteral("barcode"), QStringLiteral("12345670") } })["id"]);
    const QString gtin14 = desk::s(addItem({ { QStringLiteral("barcode"), QStringLiteral("16285074000120") } })["id"]);
    const QString inactive = desk::s(addItem({ { QStringLiteral("barcode"), QStringLiteral("0062850740012") },
                                               { QStringLiteral("is_active"), 0 } })["id"]);
    const QString gone = desk::s(addItem({ { QStringLiteral("barcode"), QStringLiteral("5012345678900") } })["id"]);
    db().update(QStringLiteral("ph_items"), gone, { { QStringLiteral("deleted_at"), desk::nowUtc() } });

    const struct
    {
        const char* gtin;
        QString item; // empty: none
    } cases[] = {
        { "06285074000123", ean13 }, { "00012345678905", upc }, { "00000012345670", ean8 },
        { "16285074000120", gtin14 }, { "00062850740012", inactive }, { "05012345678900", {} },
        { "06285074000130", {} }, // another product of the same maker
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gtin);
        const auto pack = ph->byGs1(code(QLatin1String(c.gtin)));
        EXPECT_EQ(pack.item ? desk::s(pack.item->value(QStringLiteral("id"))) : QString(), c.item);
        EXPECT_FALSE(pack.batch.has_value());
    }
}

TEST_F(ScanTest, FindsTheScannedBatchByItsNumberOrItsExpiry)
{
    const Row it = addItem({ { QStringLiteral("barcode"), QStringLiteral("6285074000123") } });
    const QString itemId = desk::s(it["id"]);
    const QString a123 = addBatch(itemId, QStringLiteral("2027-05-31"), 10, 5, QStringLiteral("A123B"));
    const QString b777 = addBatch(itemId, QStringLiteral("2026-06-30"), 10, 5, QStringLiteral("B777"));
    // Received without number, the expiry typed as a month (stored on the 28th).
    const QString plain = addBatch(itemId, QStringLiteral("2028-01-28"), 5);
    // The same number twice: the one of the scanned expiry, else the one with stock.
    const QString c5Empty = addBatch(itemId, QStringLiteral("2027-09-30"), 0, 5, QStringLiteral("C5"));
    const QString c5 = addBatch(itemId, QStringLiteral("2027-10-31"), 4, 5, QStringLiteral("C5"));
    addBatch(itemId, QStringLiteral("2027-03-31"), 2, 5, QStringLiteral("D9"));
    const QString d9 = addBatch(itemId, QStringLiteral("2027-04-30"), 2, 5, QStringLiteral("D9"));
    // Another item's batch of the same number is never the pack's.
    const Row other = addItem({ { QStringLiteral("barcode"), QStringLiteral("6285074000130") } });
    addBatch(desk::s(other["id"]), QStringLiteral("2027-05-31"), 10, 5, QStringLiteral("E1"));

    const QString gtin = QStringLiteral("06285074000123");
    const struct
    {
        const char* name;
        Gs1Code code;
        QString batch; // empty: none
    } cases[] = {
        { "number and expiry", code(gtin, "2027-05-31", "A123B"), a123 },
        { "number in the other case", code(gtin, "2027-05-31", "a123b"), a123 },
        { "number, no expiry", code(gtin, {}, "B777"), b777 },
        { "number, another expiry", code(gtin, "2029-01-31", "B777"), b777 },
        { "no number on the batch: the expiry's month", code(gtin, "2028-01-31", "ZZ1"), plain },
        { "unknown number and expiry", code(gtin, "2029-01-31", "ZZ1"), {} },
        { "no number in the code: the expiry's day", code(gtin, "2026-06-30"), b777 },
        { "neither number nor expiry", code(gtin), {} },
        { "a number held twice: the batch with stock", code(gtin, {}, "C5"), c5 },
        { "a number held twice: the scanned expiry's, even empty", code(gtin, "2027-09-30", "C5"), c5Empty },
        { "a number held twice: the scanned expiry", code(gtin, "2027-04-30", "D9"), d9 },
        { "another item's number", code(gtin, "2027-05-31", "E1"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pack = ph->byGs1(c.code);
        ASSERT_TRUE(pack.item.has_value());
        EXPECT_EQ(pack.batch ? desk::s(pack.batch->value(QStringLiteral("id"))) : QString(), c.batch);
    }
}

TEST_F(ScanTest, TheSaleTakesTheScannedBatchFirst)
{
    const Row it = addItem({ { QStringLiteral("barcode"), QStringLiteral("6285074000123") } }); // 10 units a pack
    const QString itemId = desk::s(it["id"]);
    const QString early = addBatch(itemId, dayOffset(10), 20, 40, QStringLiteral("E1"));
    const QString scanned = addBatch(itemId, dayOffset(300), 12, 60, QStringLiteral("A123B"));

    const auto code = desk::parseGs1(QStringLiteral("]d20106285074000123") + QStringLiteral("17")
                                         + fixedNow().date().addDays(300).toString(QStringLiteral("yyMMdd"))
                                         + QStringLiteral("10A123B") + QChar(desk::kGroupSeparatorMark)
                                         + QStringLiteral("21SER1"),
                                     fixedNow().date());
    ASSERT_TRUE(code.has_value());
    EXPECT_NO_THROW(Pharmacy::refuseExpired(*code));
    const auto pack = ph->byGs1(*code);
    ASSERT_TRUE(pack.batch.has_value());
    ASSERT_EQ(desk::s(pack.batch->value(QStringLiteral("id"))), scanned);

    // One pack from the scanned batch though the other expires sooner.
    CartLine first = line(it, 1);
    first.batchId = scanned;
    const QString one = ph->sell({ first }, {}, QStringLiteral("cash"), std::nullopt, 0);
    EXPECT_EQ(qtyOf(scanned), 2);
    EXPECT_EQ(qtyOf(early), 20);
    EXPECT_EQ(desk::n(sale(one)["cost"]), 10 * 60);

    // What the scanned batch lacks comes first-expiry-first-out, in one line's movements.
    CartLine second = line(it, 1);
    second.batchId = scanned;
    const QString two = ph->sell({ second }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const Rows moves = db().q(QStringLiteral("SELECT batch_id, qty_units FROM ph_movements WHERE type = 'sale' AND "
                                             "source_id = ? ORDER BY rowid"),
                              { saleLines(two).value(0).value(QStringLiteral("id")) });
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(desk::s(moves[0]["batch_id"]), scanned);
    EXPECT_EQ(desk::i(moves[0]["qty_units"]), -2);
    EXPECT_EQ(desk::s(moves[1]["batch_id"]), early);
    EXPECT_EQ(desk::i(moves[1]["qty_units"]), -8);
    EXPECT_EQ(desk::n(sale(two)["cost"]), 2 * 60 + 8 * 40);
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(ScanTest, ABatchThatMayNotBeSoldIsPassedOver)
{
    const Row it = addItem();
    const QString itemId = desk::s(it["id"]);
    const QString expired = addBatch(itemId, dayOffset(-1), 10, 30, QStringLiteral("OLD"));
    const QString empty = addBatch(itemId, dayOffset(50), 0, 30, QStringLiteral("NONE"));
    const QString sellable = addBatch(itemId, dayOffset(100), 30, 50);
    const Row otherItem = addItem();
    const QString othersBatch = addBatch(desk::s(otherItem["id"]), dayOffset(5), 10, 20);

    // An expired, an empty and another item's batch: each line sells first-expiry-first-out.
    for (const QString& batch : { expired, empty, othersBatch }) {
        SCOPED_TRACE(batch.toStdString());
        CartLine l = line(it, 1);
        l.batchId = batch;
        ph->sell({ l }, {}, QStringLiteral("cash"), std::nullopt, 0);
    }
    EXPECT_EQ(qtyOf(expired), 10);
    EXPECT_EQ(qtyOf(empty), 0);
    EXPECT_EQ(qtyOf(othersBatch), 10);
    EXPECT_EQ(qtyOf(sellable), 0);
    // The stock check counts sellable units only, as before.
    CartLine more = line(it, 1);
    more.batchId = expired;
    EXPECT_TRUE(refused(QStringLiteral("لا يكفي المخزون من ") + desk::s(it["name"]) + QStringLiteral(": المتوفر نفد."),
                        [&] { ph->sell({ more }, {}, QStringLiteral("cash"), std::nullopt, 0); }));
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(ScanTest, AnExpiredPackIsRefusedNamingItsDate)
{
    const QString gtin = QStringLiteral("06285074000123");
    EXPECT_TRUE(refused(QStringLiteral("انتهت صلاحية هذه العبوة في 2026/03/09."),
                        [&] { Pharmacy::refuseExpired(code(gtin, QStringLiteral("2026-03-09"))); }));
    // Day 00 of last month: its last day.
    const auto february = desk::parseGs1(QStringLiteral("010628507400012317260200"), fixedNow().date());
    ASSERT_TRUE(february.has_value());
    EXPECT_TRUE(refused(QStringLiteral("انتهت صلاحية هذه العبوة في 2026/02/28."),
                        [&] { Pharmacy::refuseExpired(*february); }));
    // A pack expiring today is still sold, as its batch would be; one without expiry too.
    EXPECT_NO_THROW(Pharmacy::refuseExpired(code(gtin, dayOffset(0))));
    EXPECT_NO_THROW(Pharmacy::refuseExpired(code(gtin)));
}

} // namespace
} // namespace pharmacy::test
