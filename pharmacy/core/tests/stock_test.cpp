#include "pharmacy_fixture.h"

#include "desk/core/util/ulid.h"

#include <cmath>
#include <limits>

namespace pharmacy::test {
namespace {

using Stock = PharmacyFixture;

QString idOf(const Row& r) { return desk::s(r.value(QStringLiteral("id"))); }

// ---- FEFO allocation ----

TEST_F(Stock, FefoOrderSellsTodayNeverYesterdayAndUndatedLast)
{
    const QString it = idOf(addItem({ { QStringLiteral("pack_units"), 1 } }));
    // Created in an order unlike the selling order, one minute apart.
    const QString undatedEmpty = addBatch(it, QString(""), 1);
    advance(60);
    const QString undatedNull = addBatch(it, QVariant(), 2);
    advance(60);
    const QString later = addBatch(it, dayOffset(300), 3);
    advance(60);
    const QString equalOlder = addBatch(it, dayOffset(60), 4);
    advance(60);
    const QString expired = addBatch(it, dayOffset(-1), 7);
    advance(60);
    const QString today = addBatch(it, dayOffset(0), 6);
    advance(60);
    const QString earlier = addBatch(it, dayOffset(30), 8);
    advance(60);
    const QString equalNewer = addBatch(it, dayOffset(60), 5);
    ASSERT_TRUE(ledgerConsistent());

    EXPECT_EQ(stockOf(it), 36);
    EXPECT_EQ(ph->sellable(it), 29);
    // Asking for more than the batches hold writes only what they hold.
    db().tx([&](desk::Tx& tx) {
        ph->_takeFefo(tx, it, 40, QStringLiteral("line-1"));
        ph->_recalc(tx, it);
    });
    EXPECT_TRUE(ledgerConsistent());

    struct Taken
    {
        QString batch;
        qint64 units;
    };
    const QList<Taken> expected { { today, 6 },      { earlier, 8 },    { equalOlder, 4 },  { equalNewer, 5 },
                                  { later, 3 },      { undatedNull, 2 }, { undatedEmpty, 1 } };
    Rows sales;
    for (const Row& m : movements(it))
        if (desk::s(m["type"]) == QLatin1String("sale"))
            sales << m;
    ASSERT_EQ(sales.size(), expected.size());
    for (int k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(desk::s(sales[k]["batch_id"]), expected[k].batch) << "movement " << k;
        EXPECT_EQ(desk::i(sales[k]["qty_units"]), -expected[k].units) << "movement " << k;
        EXPECT_EQ(desk::s(sales[k]["source_id"]), QStringLiteral("line-1"));
        EXPECT_EQ(desk::s(sales[k]["source_type"]), QStringLiteral("App\\Models\\Pharmacy\\SaleLine"));
        EXPECT_EQ(desk::s(sales[k]["user_id"]), QString::fromLatin1(kUserId));
    }
    // The expired batch still counts in stock and is listed for write-off.
    EXPECT_EQ(qtyOf(expired), 7);
    EXPECT_EQ(stockOf(it), 7);
    EXPECT_EQ(ph->sellable(it), 0);
    const Rows listed = ph->batches(it);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(idOf(listed[0]), expired);
}

TEST_F(Stock, FifteenUnitsFromTenAndTwenty)
{
    const QString it = idOf(addItem());
    const QString first = addBatch(it, dayOffset(30), 10, 4);
    const QString second = addBatch(it, dayOffset(90), 20, 6);

    const double cost = db().tx([&](desk::Tx& tx) {
        const double c = ph->_takeFefo(tx, it, 15, QStringLiteral("line-9"));
        ph->_recalc(tx, it);
        return c;
    });
    EXPECT_DOUBLE_EQ(cost, 10 * 4 + 5 * 6);
    const Rows moves = movements(it);
    ASSERT_EQ(moves.size(), 4);
    EXPECT_EQ(desk::i(moves[2]["qty_units"]), -10);
    EXPECT_DOUBLE_EQ(desk::n(moves[2]["unit_cost"]), 4);
    EXPECT_EQ(desk::i(moves[3]["qty_units"]), -5);
    EXPECT_DOUBLE_EQ(desk::n(moves[3]["unit_cost"]), 6);
    EXPECT_EQ(qtyOf(first), 0);
    EXPECT_EQ(qtyOf(second), 15);
    EXPECT_EQ(stockOf(it), 15);
    EXPECT_TRUE(ledgerConsistent());
    // Emptied batches leave the list.
    ASSERT_EQ(ph->batches(it).size(), 1);
    EXPECT_EQ(ph->sellable(it), 15);
}

TEST_F(Stock, SecondCurrencyCostCountsOnlyBatchesWithARate)
{
    const QString it = idOf(addItem({ { QStringLiteral("pack_units"), 1 } }));
    addBatch(it, dayOffset(10), 3, 5000, {}, 10000);
    addBatch(it, dayOffset(20), 4, 5000);
    addBatch(it, dayOffset(30), 4, 5000, {}, QStringLiteral("20000")); // text read as a number
    EXPECT_DOUBLE_EQ(ph->secondCost(), 0);
    db().tx([&](desk::Tx& tx) {
        ph->_takeFefo(tx, it, 9, QStringLiteral("line-2"));
        ph->_recalc(tx, it);
    });
    // 3 x 5000 / 10000 + 4 x nothing + 2 x 5000 / 20000
    EXPECT_DOUBLE_EQ(ph->secondCost(), 1.5 + 0.5);
    EXPECT_TRUE(ledgerConsistent());
}

// ---- Adding stock and batches ----

TEST_F(Stock, ReusedBatchTakesTheWeightedUnitCost)
{
    const Row item = addItem();
    const QString it = idOf(item);
    setRate(13000);
    ph->addStock(item, QStringLiteral("B1"), dayOffset(200), 10, 50); // 5 a unit
    EXPECT_TRUE(ledgerConsistent());
    setRate(15000);
    ph->addStock(item, QStringLiteral(" B1 "), dayOffset(200) + QStringLiteral(" "), 30, 70); // 7 a unit
    EXPECT_TRUE(ledgerConsistent());

    const Rows all = db().q(QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ?"), { it });
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(desk::i(all[0]["qty_units"]), 40);
    EXPECT_DOUBLE_EQ(desk::n(all[0]["unit_cost"]), 6.5);
    EXPECT_DOUBLE_EQ(desk::n(all[0]["rate"]), 13000); // the rate of the first receipt stays
    EXPECT_EQ(stockOf(it), 40);

    const Rows moves = movements(it);
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(desk::s(moves[1]["type"]), QStringLiteral("opening"));
    EXPECT_DOUBLE_EQ(desk::n(moves[1]["unit_cost"]), 7);
    EXPECT_EQ(desk::s(moves[1]["user_id"]), QString::fromLatin1(kUserId));
}

TEST_F(Stock, BatchesAreMatchedByNumberAndExpiry)
{
    const Row item = addItem();
    const QString it = idOf(item);
    auto batchCount = [&] {
        return qint64(db().scalar(QStringLiteral("SELECT COUNT(*) c FROM ph_batches WHERE item_id = ?"), { it }));
    };
    ph->addStock(item, QStringLiteral("B1"), dayOffset(200), 10, 50);
    ph->addStock(item, QStringLiteral("B2"), dayOffset(200), 10, 50);
    EXPECT_EQ(batchCount(), 2);
    ph->addStock(item, QStringLiteral("B1"), dayOffset(300), 10, 50);
    EXPECT_EQ(batchCount(), 3);
    ph->addStock(item, QString(), QString(), 10, 50);
    ph->addStock(item, QStringLiteral("  "), QStringLiteral(" "), 5, 80);
    EXPECT_EQ(batchCount(), 4);
    const auto plain = db().one(
        QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ? AND batch_no IS NULL AND expires_on IS NULL"), { it });
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(desk::i((*plain)["qty_units"]), 15);
    EXPECT_DOUBLE_EQ(desk::n((*plain)["unit_cost"]), 6); // (10 x 5 + 5 x 8) / 15
    EXPECT_FALSE(plain->contains(QStringLiteral("rate")) && !(*plain)["rate"].isNull()); // no rate known
    EXPECT_EQ(stockOf(it), 45);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(Stock, EmptiedBatchTakesTheNewCost)
{
    const Row item = addItem();
    const QString it = idOf(item);
    const QString b = addBatch(it, dayOffset(100), 10, 5, QStringLiteral("B1"));
    addMovement(it, b, QStringLiteral("sale"), -10, 5);
    ph->addStock(item, QStringLiteral("B1"), dayOffset(100), 20, 90);
    EXPECT_DOUBLE_EQ(desk::n(batch(b)["unit_cost"]), 9);
    EXPECT_EQ(qtyOf(b), 20);
    EXPECT_EQ(desk::s(movements(it).last()["type"]), QStringLiteral("opening"));
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(Stock, AddingLessThanOneUnitOrAtAnUnsafeCostIsRefusedAndWritesNothing)
{
    const Row item = addItem();
    const QString b = addBatch(idOf(item), dayOffset(100), 10, 5, QStringLiteral("B1"));
    int announcements = 0;
    QObject::connect(&db(), &desk::LocalDb::changed, [&] { ++announcements; });
    const QString before = snapshot();
    const QString fewer = QStringLiteral("الكمية المضافة حبة واحدة على الأقل. لإنقاص المخزون سجّل جرداً.");
    const QString cost = QStringLiteral("تكلفة العلبة غير صالحة: اكتبها رقماً لا يقل عن صفر.");
    const struct
    {
        qint64 quantity;
        double packCost;
        const QString& message;
    } cases[] = {
        // A negative quantity would overwrite the batch's cost with the typed one
        // and could take the batch below zero; corrections go through counting.
        { -3, 90, fewer },
        { 0, 50, fewer },
        { 5, -10, cost },
        { 5, std::nan(""), cost },
        { 5, std::numeric_limits<double>::infinity(), cost },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(refused(c.message,
                            [&] { ph->addStock(item, QStringLiteral("B1"), dayOffset(100), c.quantity, c.packCost); }))
            << c.quantity << " at " << c.packCost;
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_DOUBLE_EQ(desk::n(batch(b)["unit_cost"]), 5);
    EXPECT_EQ(ph->sellable(idOf(item)), 10);
}

TEST_F(Stock, BatchesAreListedInTheOrderTheyAreSold)
{
    const QString it = idOf(addItem({ { QStringLiteral("pack_units"), 1 } }));
    // Equal expiries; the batch stored first is the younger one.
    advance(60);
    const QString younger = addBatch(it, dayOffset(30), 3);
    advance(-120);
    const QString older = addBatch(it, dayOffset(30), 3);
    advance(60);
    const QString undated = addBatch(it, QVariant(), 3);
    const QString sooner = addBatch(it, dayOffset(10), 3);

    QStringList listed;
    for (const Row& b : ph->batches(it))
        listed << idOf(b);
    EXPECT_EQ(listed, (QStringList { sooner, older, younger, undated }));

    db().tx([&](desk::Tx& tx) {
        ph->_takeFefo(tx, it, 12, QStringLiteral("line-1"));
        ph->_recalc(tx, it);
    });
    QStringList sold;
    for (const Row& m : movements(it))
        if (desk::s(m["type"]) == QLatin1String("sale"))
            sold << desk::s(m["batch_id"]);
    EXPECT_EQ(sold, listed);
    EXPECT_TRUE(ledgerConsistent());
}

// ---- Counting ----

TEST_F(Stock, CountShortageTakesFromEveryBatchEarliestExpiryFirstExpiredIncluded)
{
    const Row item = addItem();
    const QString it = idOf(item);
    const QString undated = addBatch(it, QVariant(), 10, 3);
    const QString soon = addBatch(it, dayOffset(20), 10, 4);
    const QString old = addBatch(it, dayOffset(-5), 5, 2);
    const QString empty = addBatch(it, dayOffset(-9), 0, 1);

    EXPECT_EQ(ph->count(item, 8), -17);
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_EQ(qtyOf(old), 0);
    EXPECT_EQ(qtyOf(soon), 0);
    EXPECT_EQ(qtyOf(undated), 8);
    EXPECT_EQ(qtyOf(empty), 0);
    EXPECT_EQ(stockOf(it), 8);
    const Rows moves = movements(it);
    ASSERT_EQ(moves.size(), 6);
    const struct
    {
        QString batch;
        qint64 units;
        double cost;
    } expected[] = { { old, -5, 2 }, { soon, -10, 4 }, { undated, -2, 3 } };
    for (int k = 0; k < 3; ++k) {
        const Row& m = moves[3 + k];
        EXPECT_EQ(desk::s(m["type"]), QStringLiteral("adjustment"));
        EXPECT_EQ(desk::s(m["note"]), QStringLiteral("جرد"));
        EXPECT_EQ(desk::s(m["batch_id"]), expected[k].batch);
        EXPECT_EQ(desk::i(m["qty_units"]), expected[k].units);
        EXPECT_DOUBLE_EQ(desk::n(m["unit_cost"]), expected[k].cost);
    }

    // A matching count writes nothing; a negative count empties everything.
    EXPECT_EQ(ph->count(item, 8), 0);
    EXPECT_EQ(movements(it).size(), 6);
    EXPECT_EQ(ph->count(item, -4), -8);
    EXPECT_EQ(stockOf(it), 0);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(Stock, CountShortageBeyondTheBatchesWritesWhatTheyHold)
{
    const Row item = addItem();
    const QString it = idOf(item);
    addMovement(it, QString(), QStringLiteral("opening"), 6); // stock without a batch
    const QString b = addBatch(it, dayOffset(40), 4);
    EXPECT_EQ(stockOf(it), 10);
    // The six units outside any batch cannot be written off by a count: the
    // difference returned is what was written, not what was asked.
    EXPECT_EQ(ph->count(item, 0), -4);
    EXPECT_EQ(qtyOf(b), 0);
    EXPECT_EQ(stockOf(it), 6);
    EXPECT_EQ(desk::i(db().scalar(QStringLiteral("SELECT SUM(qty_units) FROM ph_movements WHERE item_id = ? AND note = ?"),
                                  { it, QStringLiteral("جرد") })),
              -4);
    EXPECT_TRUE(ledgerConsistent());
    // Counting the same again writes nothing more and says so.
    EXPECT_EQ(ph->count(item, 0), 0);
    EXPECT_EQ(stockOf(it), 6);
}

TEST_F(Stock, CountSurplusGoesToTheNewestBatchOrANewOne)
{
    const Row item = addItem();
    const QString it = idOf(item);
    addBatch(it, dayOffset(300), 10, 5);
    advance(60);
    const QString newest = addBatch(it, dayOffset(-3), 0, 8); // expired and empty, still the newest
    EXPECT_EQ(ph->count(item, 14), 4);
    EXPECT_EQ(qtyOf(newest), 4);
    const Row last = movements(it).last();
    EXPECT_EQ(desk::s(last["batch_id"]), newest);
    EXPECT_DOUBLE_EQ(desk::n(last["unit_cost"]), 8);
    EXPECT_EQ(desk::s(last["note"]), QStringLiteral("جرد"));
    EXPECT_TRUE(ledgerConsistent());

    const Row bare = addItem({ { QStringLiteral("cost_price"), 600 } });
    EXPECT_EQ(ph->count(bare, 25), 25);
    const Rows made = db().q(QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ?"), { idOf(bare) });
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made[0]["batch_no"].isNull());
    EXPECT_TRUE(made[0]["expires_on"].isNull());
    EXPECT_DOUBLE_EQ(desk::n(made[0]["unit_cost"]), 60);
    EXPECT_EQ(desk::i(made[0]["qty_units"]), 25);
    EXPECT_DOUBLE_EQ(desk::n(movements(idOf(bare)).last()["unit_cost"]), 60);
    EXPECT_TRUE(ledgerConsistent());
}

// ---- Write-off ----

TEST_F(Stock, WriteOffEmptiesTheBatchAsItIsNow)
{
    const QString it = idOf(addItem());
    const QString b = addBatch(it, dayOffset(-2), 10, 3);
    const Row onScreen = batch(b);
    addMovement(it, b, QStringLiteral("sale"), -6, 3); // sold since the screen loaded
    ph->writeOff(onScreen);
    EXPECT_EQ(qtyOf(b), 0);
    EXPECT_EQ(stockOf(it), 0);
    const Row last = movements(it).last();
    EXPECT_EQ(desk::s(last["type"]), QStringLiteral("expired"));
    EXPECT_EQ(desk::i(last["qty_units"]), -4);
    EXPECT_DOUBLE_EQ(desk::n(last["unit_cost"]), 3);
    EXPECT_EQ(desk::s(last["note"]), QStringLiteral("إتلاف"));
    EXPECT_TRUE(ledgerConsistent());

    // Nothing left, or less than nothing: nothing to write.
    const QString negative = addBatch(it, dayOffset(5), 0);
    addMovement(it, negative, QStringLiteral("adjustment"), -2);
    const qint64 before = movements(it).size();
    ph->writeOff(batch(b));
    ph->writeOff(batch(negative));
    EXPECT_EQ(movements(it).size(), before);
    EXPECT_TRUE(ledgerConsistent());
}

// ---- Refusals and derived columns ----

TEST_F(Stock, RefusalsWriteNothing)
{
    const Row item = addItem();
    const QString b = addBatch(idOf(item), dayOffset(-1), 10);
    signInWith({ QStringLiteral("items"), QStringLiteral("purchases") });
    const QString before = snapshot();
    EXPECT_TRUE(refused(QStringLiteral("إدخال المخزون من صلاحيات الصيدلي المسؤول."),
                        [&] { ph->addStock(item, QStringLiteral("B"), dayOffset(9), 10, 50); }));
    EXPECT_TRUE(refused(QStringLiteral("الجرد من صلاحيات الصيدلي المسؤول."), [&] { ph->count(item, 3); }));
    EXPECT_TRUE(refused(QStringLiteral("الإتلاف من صلاحيات الصيدلي المسؤول."), [&] { ph->writeOff(batch(b)); }));
    EXPECT_EQ(snapshot(), before);

    signInWith({ QStringLiteral("stock") });
    ph->count(item, 3);
    EXPECT_EQ(stockOf(idOf(item)), 3);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(Stock, DerivedColumnsNeitherMarkNorStamp)
{
    const QString it = idOf(addItem());
    const QString b = addBatch(it, dayOffset(50), 10);
    const QString stamp = QStringLiteral("2020-01-01 00:00:00");
    db().exec(QStringLiteral("UPDATE ph_items SET _dirty = 0, updated_at = ?"), { stamp });
    db().exec(QStringLiteral("UPDATE ph_batches SET _dirty = 0, updated_at = ?"), { stamp });
    advance(3600);

    ph->writeOff(batch(b));
    ph->count(item(it), 4); // surplus into the same batch
    const Row i = item(it);
    const Row bt = batch(b);
    EXPECT_EQ(desk::i(i["stock_units"]), 4);
    EXPECT_EQ(desk::i(bt["qty_units"]), 4);
    EXPECT_EQ(desk::i(i["_dirty"]), 0);
    EXPECT_EQ(desk::s(i["updated_at"]), stamp);
    EXPECT_EQ(desk::i(bt["_dirty"]), 0);
    EXPECT_EQ(desk::s(bt["updated_at"]), stamp);
    // The movements themselves travel.
    EXPECT_EQ(qint64(db().scalar(QStringLiteral("SELECT COUNT(*) c FROM ph_movements WHERE _dirty = 0"))), 0);
    EXPECT_TRUE(ledgerConsistent());
}

// ---- the ledger's sums kept by item and batch ----

// A signed-in owner over a store of its own, for writing the same operations twice.
struct Shop
{
    explicit Shop(bool fromLedger)
    {
        desk = std::make_unique<desk::Desk>(desk::LocalDb::open(dir.path()));
        desk->setWorkspace({ { QStringLiteral("id"), 7 }, { QStringLiteral("name"), QStringLiteral("صيدلية") },
                             { QStringLiteral("currency"), QStringLiteral("SYP") } });
        desk->setMembers({ QVariantMap { { QStringLiteral("id"), QStringLiteral("u-1") }, { QStringLiteral("name"), QStringLiteral("سارة") },
                                         { QStringLiteral("role"), QStringLiteral("owner") }, { QStringLiteral("is_active"), 1 } } });
        desk->setUser({ { QStringLiteral("id"), QStringLiteral("u-1") }, { QStringLiteral("name"), QStringLiteral("سارة") } });
        desk->setStage(desk::Stage::ready);
        ph = std::make_unique<Pharmacy>(*desk);
        // The recomputation as it was before the sums were kept: the sums read from the
        // item's whole ledger at each recomputation (a view of the movements in place of
        // the table, to which writes do nothing).
        if (fromLedger) {
            for (const char* sql :
                 { "DROP TRIGGER ph_stock_sums_insert", "DROP TABLE ph_stock_sums",
                   "CREATE VIEW ph_stock_sums AS SELECT item_id, COALESCE(batch_id, x'') AS batch, SUM(COALESCE(qty_units, 0)) "
                   "AS qty FROM ph_movements WHERE item_id IS NOT NULL GROUP BY item_id, batch_id UNION ALL SELECT DISTINCT "
                   "id, x'01', 0 FROM ph_items",
                   "CREATE TRIGGER ledger_insert INSTEAD OF INSERT ON ph_stock_sums BEGIN SELECT 1; END",
                   "CREATE TRIGGER ledger_delete INSTEAD OF DELETE ON ph_stock_sums BEGIN SELECT 1; END" })
                desk->db().exec(QString::fromLatin1(sql));
        }
    }
    desk::LocalDb& db() { return desk->db(); }
    Row find(const QString& table, const QString& id) { return db().find(table, id).value_or(Row()); }

    QTemporaryDir dir;
    std::unique_ptr<desk::Desk> desk;
    std::unique_ptr<Pharmacy> ph;
};

// Every row the operations wrote, as text (ids and stamps included: the clock is pinned
// and the identifiers drawn from the same state in both stores).
QString everyRow(desk::LocalDb& db)
{
    QString out;
    for (const char* table : { "ph_items", "ph_batches", "ph_movements", "ph_sales", "ph_sale_lines", "ph_purchases",
                               "ph_purchase_lines", "ph_customers" }) {
        out += QString::fromLatin1(table) + QLatin1Char('\n');
        const QString name = QString::fromLatin1(table);
        // (The stock figures' stored types too: a whole number written as a real would show.)
        const bool typed = name == QLatin1String("ph_batches") || name == QLatin1String("ph_items");
        const QString figure = name == QLatin1String("ph_items") ? QStringLiteral("stock_units") : QStringLiteral("qty_units");
        for (const Row& r : db.q(QStringLiteral("SELECT *%1 FROM %2 ORDER BY rowid")
                                     .arg(typed ? QStringLiteral(", typeof(%1) AS figure_type").arg(figure) : QString(), name))) {
            for (auto it = r.begin(); it != r.end(); ++it)
                out += it.key() + QLatin1Char('=') + desk::s(it.value()) + QLatin1Char(';');
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// Sales, returns, purchases, counts and write-offs, with movements changed, removed,
// replaced and inserted again by others between them (a pull, a repair), written once
// with the sums kept and once with every recomputation from the ledger: the same rows.
TEST(StockSums, TheOperationsWriteWhatTheWholeLedgerGives)
{
    // Every row after each step, in order.
    const auto script = [](Shop& s) {
        QString rows;
        int moment = 0;
        const auto at = [&] {
            rows += everyRow(s.db());
            desk::Clock::pin(fixedNow().addSecs(60 * ++moment));
            desk::Ulid::resetState(desk::Clock::nowMs(), {});
        };
        Pharmacy& ph = *s.ph;
        at();
        const QString a = ph.saveItem({ { "name", "بانادول" }, { "pack_units", 10 }, { "strip_units", 5 }, { "sell_price", 1000 } });
        const QString b = ph.saveItem({ { "name", "بروفين" }, { "pack_units", 20 }, { "sell_price", 2000 } });
        at();
        ph.addStock(s.find("ph_items", a), "A1", dayOffset(40), 30, 500);
        ph.addStock(s.find("ph_items", a), "A2", dayOffset(400), 50, 520);
        ph.addStock(s.find("ph_items", a), {}, {}, 12, 480);
        ph.addStock(s.find("ph_items", b), "B1", dayOffset(90), 60, 900);
        at();
        const QString sale1 = ph.sell({ { s.find("ph_items", a), "pack", 2, 1000 }, { s.find("ph_items", a), "strip", 3, 500 },
                                        { s.find("ph_items", b), "unit", 7, 100 } },
                                      {}, "cash", std::nullopt, 0);
        at();
        ph.receive({ { s.find("ph_items", b), 2, 0, 1800, 0, "B2", dayOffset(30) } }, "F-1", {}, 0, 0);
        ph.count(s.find("ph_items", a), 70);
        at();
        // Others' writes, each followed by an operation that recomputes the item: a movement
        // replaced under its id into another batch, a quantity changed, a movement inserted
        // again and ignored, one removed.
        const Rows moves = s.db().q("SELECT * FROM ph_movements ORDER BY rowid");
        const auto ofItem = [&](const QString& item, int k) {
            Rows out;
            for (const Row& m : moves)
                if (desk::s(m["item_id"]) == item)
                    out << m;
            return out.at(k);
        };
        Row moved = ofItem(a, 1);
        moved.insert("batch_id", ofItem(a, 0)["batch_id"]);
        moved.insert("qty_units", 9);
        s.db().insert("ph_movements", moved);
        at();
        ph.sell({ { s.find("ph_items", a), "pack", 1, 1000 } }, {}, "cash", std::nullopt, 0);
        at();
        s.db().exec("UPDATE ph_movements SET qty_units = qty_units - 4 WHERE id = ?", { ofItem(b, 0)["id"] });
        ph.sell({ { s.find("ph_items", b), "pack", 1, 2000 } }, {}, "cash", std::nullopt, 0);
        at();
        s.db().exec("INSERT OR IGNORE INTO ph_movements (id, item_id, batch_id, qty_units) VALUES (?, ?, ?, 1000)",
                    { ofItem(a, 2)["id"], a, ofItem(a, 2)["batch_id"] });
        ph.sell({ { s.find("ph_items", a), "unit", 2, 100 } }, {}, "cash", std::nullopt, 0);
        at();
        s.db().exec("DELETE FROM ph_movements WHERE id = ?", { ofItem(a, 3)["id"] });
        ph.count(s.find("ph_items", a), 60);
        at();
        ph.sell({ { s.find("ph_items", a), "pack", 1, 1000 }, { s.find("ph_items", b), "pack", 1, 2000 } }, {}, "cash",
                std::nullopt, 0);
        at();
        ph.returnItems(sale1, { { desk::s(s.db().q("SELECT id FROM ph_sale_lines WHERE sale_id = ? ORDER BY rowid", { sale1 })[1]["id"]), 10 } });
        at();
        const Rows batches = s.db().q("SELECT * FROM ph_batches WHERE item_id = ? ORDER BY rowid", { a });
        ph.writeOff(batches[0]);
        at();
        ph.count(s.find("ph_items", b), 5);
        at();
        ph.sell({ { s.find("ph_items", a), "unit", 3, 100 } }, {}, "cash", std::nullopt, 0);
        at();
        desk::Clock::pin(fixedNow());
        return rows;
    };
    Shop kept(false), ledger(true);
    const QString withSums = script(kept);
    const QString fromLedger = script(ledger);
    EXPECT_GT(kept.db().scalar("SELECT COUNT(*) FROM ph_stock_sums"), 0);
    EXPECT_EQ(ledger.db().scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ph_stock_sums' AND type = 'view'"), 1);
    EXPECT_TRUE(withSums == fromLedger);
    EXPECT_GT(kept.db().scalar("SELECT COUNT(*) FROM ph_movements"), 10);
}

// The sums kept agree with the movements whatever writes them: every figure recomputed
// after each kind of write equals the item's ledger.
TEST_F(Stock, TheSumsKeptFollowEveryWriteOfTheMovements)
{
    const Row it = addItem();
    const QString b1 = addBatch(idOf(it), dayOffset(30), 40);
    const QString b2 = addBatch(idOf(it), {}, 25);
    const Row second = addItem();
    const QString b3 = addBatch(idOf(second), {}, 10);
    const auto recompute = [&] {
        db().tx([&](desk::Tx& tx) { ph->_recalc(tx, QStringList { idOf(it), idOf(second) }); });
        return ledgerConsistent();
    };
    EXPECT_TRUE(recompute());
    ASSERT_EQ(db().scalar("SELECT COUNT(*) FROM ph_stock_sums WHERE item_id = ? AND batch = x'01'", { idOf(it) }), 1);
    const auto insert = [&](const QVariant& batch, const QVariant& qty, const QString& id = {}) {
        Row m { { "item_id", idOf(it) }, { "batch_id", batch }, { "type", "adjustment" }, { "qty_units", qty } };
        if (!id.isEmpty())
            m.insert("id", id);
        return db().insert("ph_movements", m);
    };
    const QString m1 = insert(b1, -3);
    EXPECT_TRUE(recompute());
    insert(QVariant(), 6);    // no batch
    insert(QString(), 2);     // an empty batch id: a group of its own
    insert(b2, 2.0);          // a real number
    EXPECT_TRUE(recompute());
    EXPECT_EQ(desk::i(item(idOf(it))["stock_units"]), 40 + 25 - 3 + 6 + 2 + 2);
    db().exec("UPDATE ph_movements SET qty_units = -5 WHERE id = ?", { m1 });
    EXPECT_TRUE(recompute());
    insert(b2, -7, m1);        // replaced under its id, into another batch
    EXPECT_TRUE(recompute());
    db().exec("INSERT OR IGNORE INTO ph_movements (id, item_id, batch_id, qty_units) VALUES (?, ?, ?, 500)",
              { m1, idOf(it), b1 });
    EXPECT_TRUE(recompute());
    // Replaced under its id as a movement of another item, and back.
    db().insert("ph_movements", { { "id", m1 }, { "item_id", idOf(second) }, { "batch_id", b3 }, { "qty_units", -4 } });
    EXPECT_TRUE(recompute());
    EXPECT_EQ(desk::i(item(idOf(second))["stock_units"]), 6);
    insert(b1, -1, m1);
    EXPECT_TRUE(recompute());
    EXPECT_EQ(desk::i(item(idOf(second))["stock_units"]), 10);
    // Left out under its id as a movement of the other item.
    db().exec("INSERT OR IGNORE INTO ph_movements (id, item_id, batch_id, qty_units) VALUES (?, ?, ?, 500)",
              { m1, idOf(second), b3 });
    EXPECT_TRUE(recompute());
    EXPECT_EQ(desk::i(item(idOf(second))["stock_units"]), 10);
    db().exec("UPDATE ph_movements SET item_id = 'another', batch_id = NULL WHERE id = ?", { m1 });
    EXPECT_TRUE(recompute());
    db().exec("DELETE FROM ph_movements WHERE batch_id = ?", { b1 });
    EXPECT_TRUE(recompute());
    EXPECT_EQ(desk::i(batch(b1)["qty_units"]), 0);
}

// ---- Expiries typed by hand ----

// The one reader of the purchase lines and the add-stock dialog.
TEST(ReadExpiry, ReadsMonthsAndDaysEitherWayRoundAndRefusesTheRest)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        { "", QString() },
        { "   ", QString() },
        { "2027-06", "2027-06-28" },
        { "2027/06", "2027-06-28" },
        { " ٢٠٢٧/٠٦ ", "2027-06-28" },
        { "06/2027", "2027-06-28" },
        { "06-2027", "2027-06-28" },
        { "06.2027", "2027-06-28" },
        { "06 / 2027", "2027-06-28" },
        { "2027-06-15", "2027-06-15" },
        { "2027/06/15", "2027-06-15" },
        { "15/06/2027", "2027-06-15" },
        { "2027-06-15 10:30", "2027-06-15" },
        { "2027-06-15T10:30:00Z", "2027-06-15" },
        { "2028-02-29", "2028-02-29" },
        { "2027-02-29", std::nullopt },
        { "2027/6", std::nullopt },
        { "6/2027", std::nullopt },
        { "2027-13", std::nullopt },
        { "13/2027", std::nullopt },
        { "2027-00", std::nullopt },
        { "2027-02-30", std::nullopt },
        { "06/15/2027", std::nullopt }, // no month 15
        { "27-06", std::nullopt },
        { "06/27", std::nullopt },
        { "June 2027", std::nullopt },
        { "2027-06-1", std::nullopt },
        { "20270615", std::nullopt },
    };
    for (const auto& [typed, want] : cases)
        EXPECT_EQ(Pharmacy::readExpiry(typed), want) << typed.toStdString();
}

TEST_F(Stock, AddedStockKeepsTheDayItsExpiryMeansOrIsRefused)
{
    const Row item = addItem();
    ph->addStock(item, QStringLiteral("B1"), QStringLiteral("06/2027"), 10, 50);
    const Rows held = ph->batches(idOf(item));
    ASSERT_EQ(held.size(), 1);
    EXPECT_EQ(desk::s(held[0]["expires_on"]), QStringLiteral("2027-06-28"));
    const QString before = snapshot();
    EXPECT_TRUE(refused(QStringLiteral("اكتب تاريخ الانتهاء هكذا: 2027-06"),
                        [&] { ph->addStock(item, QStringLiteral("B2"), QStringLiteral("2027/6"), 10, 50); }));
    EXPECT_EQ(snapshot(), before);
}

} // namespace
} // namespace pharmacy::test
