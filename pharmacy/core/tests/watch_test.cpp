#include "pharmacy_fixture.h"

#include "pharmacy/core/ledger.h"

namespace pharmacy::test {
namespace {

// Low stock, near expiry and shortages: the counts of the alerts and the lists of
// the items filters, the dashboard and ordering read one set of conditions.
class Watch : public PharmacyFixture
{
protected:
    // An item as pulled from the server: stock and flags exactly as given.
    QString stored(const QVariant& packUnits, const QVariant& minStock, const QVariant& stockUnits, bool active = true,
                   bool deleted = false, const QString& name = {})
    {
        return db().insert(QStringLiteral("ph_items"),
                           { { QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Item %1").arg(++m_count) : name },
                             { QStringLiteral("pack_units"), packUnits },
                             { QStringLiteral("min_stock"), minStock },
                             { QStringLiteral("stock_units"), stockUnits },
                             { QStringLiteral("is_active"), active ? 1 : 0 },
                             { QStringLiteral("deleted_at"), deleted ? QVariant(desk::nowUtc()) : QVariant() } });
    }
    QString batchRow(const QString& itemId, qint64 units, const QVariant& expires)
    {
        return db().insert(QStringLiteral("ph_batches"), { { QStringLiteral("item_id"), itemId },
                                                           { QStringLiteral("qty_units"), units },
                                                           { QStringLiteral("expires_on"), expires } });
    }

private:
    int m_count = 0;
};

TEST_F(Watch, LowStockCountsUnitsAgainstPacksForActiveItemsOnly)
{
    const struct
    {
        const char* what;
        QVariant pack;
        QVariant minimum;
        QVariant stock;
        bool active;
        bool deleted;
        bool low;
    } cases[] = {
        { "19 units against 2 packs of 10", 10, 2, 19, true, false, true },
        { "exactly the minimum", 10, 2, 20, true, false, true },
        { "one unit above the minimum", 10, 2, 21, true, false, false },
        { "no minimum", 1, 0, 0, true, false, false },
        { "minimum unset", 10, QVariant(), 0, true, false, false },
        { "out of stock", 10, 1, 0, true, false, true },
        { "below zero", 10, 1, -3, true, false, true },
        { "stock never computed", 10, 1, QVariant(), true, false, true },
        // A pack of fewer than 1 unit counts as 1 unit, as everywhere else.
        { "pack units unset", QVariant(), 5, 4, true, false, true },
        { "pack units 0", 0, 5, 4, true, false, true },
        { "inactive", 10, 5, 3, false, false, false },
        { "deleted", 10, 5, 3, true, true, false },
    };
    QStringList expected;
    for (const auto& c : cases) {
        const QString id = stored(c.pack, c.minimum, c.stock, c.active, c.deleted, QString::fromLatin1(c.what));
        if (c.low)
            expected << id;
        // The rule on a row agrees with the rule in SQL (deleted and inactive
        // items are left out by the lists, not by the rule).
        if (c.active && !c.deleted) {
            EXPECT_EQ(Pharmacy::belowMinimum(item(id)), c.low) << c.what;
        }
    }
    EXPECT_EQ(ph->lowStockCount(), expected.size());
    QStringList listed = ids(ph->lowStockItems(30));
    // Fewest units first.
    ASSERT_EQ(listed.size(), expected.size());
    EXPECT_EQ(desk::s(item(listed.first())["name"]), QStringLiteral("below zero"));
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(ph->lowStockItems(2).size(), 2);

    // A screen's own query reads the same condition.
    const auto [cond, args] = Pharmacy::lowStockWhere(QStringLiteral("x"));
    EXPECT_EQ(qint64(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ph_items x WHERE x.deleted_at IS NULL AND "
                                                "(x.is_active IS NULL OR x.is_active = 1) AND ")
                                     + cond,
                                 args)),
              expected.size());
}

TEST_F(Watch, ExpiringCountsItemsOnceAndListsBatchesEarliestFirst)
{
    const QString a = stored(10, 0, 0, true, false, QStringLiteral("A"));
    const QString b = stored(10, 0, 0, true, false, QStringLiteral("B"));
    const QString c = stored(10, 0, 0, false, false, QStringLiteral("C")); // inactive: its stock still expires
    const QString gone = stored(10, 0, 0, true, true, QStringLiteral("Gone"));
    const QString a1 = batchRow(a, 5, dayOffset(20));
    const QString a2 = batchRow(a, 5, dayOffset(90)); // the bound itself counts
    batchRow(a, 5, dayOffset(91));
    const QString expired = batchRow(b, 2, dayOffset(-3)); // expired with stock: still to be dealt with
    batchRow(b, 0, dayOffset(5));                          // nothing left
    batchRow(b, 5, QVariant());                            // no expiry
    batchRow(b, 5, QString());                             // empty expiry
    const QString c1 = batchRow(c, 1, dayOffset(30));
    batchRow(gone, 5, dayOffset(10));

    EXPECT_EQ(Pharmacy::expiryLimit(90), dayOffset(90));
    EXPECT_EQ(ph->expiringItemCount(90), 3);
    EXPECT_EQ(ph->expiringItemCount(29), 2);
    EXPECT_EQ(ph->expiringItemCount(Pharmacy::kAlertExpiryDays), 3);
    EXPECT_EQ(ph->expiringItemCount(19), 1);

    const Rows listed = ph->expiringBatches(Pharmacy::kExpirySoonDays, 30);
    EXPECT_EQ(ids(listed), (QStringList { expired, a1, c1, a2 }));
    EXPECT_EQ(desk::s(listed[1]["item_id"]), a);
    EXPECT_EQ(desk::s(listed[1]["name"]), QStringLiteral("A"));
    EXPECT_EQ(desk::s(listed[1]["expires_on"]), dayOffset(20));
    EXPECT_EQ(ids(ph->expiringBatches(90, 2)), (QStringList { expired, a1 }));

    // The items filter reads the same condition.
    const auto [cond, args] = Pharmacy::expiringWhere(QStringLiteral("bb"), 90);
    EXPECT_EQ(qint64(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ph_items i WHERE i.deleted_at IS NULL AND EXISTS "
                                                "(SELECT 1 FROM ph_batches bb WHERE bb.item_id = i.id AND ")
                                     + cond + QStringLiteral(")"),
                                 args)),
              3);
}

// The lists read partial indexes (only the rows of their condition, in their order):
// they must give what a plain scan with the written conditions and the full order
// gives, ties and odd stored values included, and the plans must use the indexes
// (SQLite drops a partial index silently when a condition is written differently).
TEST_F(Watch, ListsReadTheirIndexesAndAgreeWithAPlainScan)
{
    // Low stock: odd values, and equal stock so that name and id decide.
    stored(10, 2, 19, true, false, QStringLiteral("same stock b"));
    stored(10, 2, 19, true, false, QStringLiteral("same stock a"));
    stored(10, 2, 19, true, false, QStringLiteral("same stock a"));
    stored(10, 2, 20, true, false, QStringLiteral("exactly the minimum"));
    stored(10, 2, 21, true, false, QStringLiteral("above"));
    stored(10, 1, QVariant(), true, false, QStringLiteral("stock never computed"));
    stored(QVariant(), 5, 4, true, false, QStringLiteral("pack unset"));
    stored(0, 5, 5, true, false, QStringLiteral("pack 0"));
    stored(-2, 5, 5, true, false, QStringLiteral("pack below 1"));
    stored(10, 1, -3, true, false, QStringLiteral("below zero"));
    stored(10, 0, 0, true, false, QStringLiteral("no minimum"));
    stored(10, QVariant(), 0, true, false, QStringLiteral("minimum unset"));
    stored(10, 5, 3, false, false, QStringLiteral("inactive"));
    stored(10, 5, 3, true, true, QStringLiteral("deleted"));
    const QString activeUnset = stored(10, 5, 3, true, false, QStringLiteral("active unset"));
    db().exec(QStringLiteral("UPDATE ph_items SET is_active = NULL WHERE id = ?"), { activeUnset });

    // Batches: equal expiries decided by age, then id; nothing left; no expiry; the
    // bound; expired; batches of deleted and inactive items.
    const QString a = stored(10, 0, 0, true, false, QStringLiteral("A"));
    const QString off = stored(10, 0, 0, false, false, QStringLiteral("Off"));
    const QString gone = stored(10, 0, 0, true, true, QStringLiteral("Gone"));
    const auto aged = [&](const QString& item, qint64 units, const QVariant& expires, const QString& created) {
        const QString id = batchRow(item, units, expires);
        db().exec(QStringLiteral("UPDATE ph_batches SET created_at = ? WHERE id = ?"), { created, id });
    };
    aged(a, 5, dayOffset(10), QStringLiteral("2026-01-02 08:00:00"));
    aged(a, 5, dayOffset(10), QStringLiteral("2026-01-01 08:00:00"));
    aged(a, 5, dayOffset(10), QStringLiteral("2026-01-01 08:00:00"));
    aged(off, 1, dayOffset(10), QStringLiteral("2025-12-01 08:00:00"));
    aged(gone, 5, dayOffset(10), QStringLiteral("2025-12-01 08:00:00"));
    aged(a, 0, dayOffset(1), QStringLiteral("2025-12-01 08:00:00"));
    aged(a, -1, dayOffset(1), QStringLiteral("2025-12-01 08:00:00"));
    aged(a, 2, dayOffset(-400), QStringLiteral("2024-12-01 08:00:00"));
    aged(a, 2, dayOffset(90), QStringLiteral("2025-12-01 08:00:00"));
    aged(a, 2, dayOffset(91), QStringLiteral("2025-12-01 08:00:00"));
    aged(a, 2, QVariant(), QStringLiteral("2025-12-01 08:00:00"));
    aged(a, 2, QString(), QStringLiteral("2025-12-01 08:00:00"));

    const auto [low, lowArgs] = Pharmacy::lowStockWhere(QStringLiteral("i"));
    const QString active = QStringLiteral("i.deleted_at IS NULL AND (i.is_active IS NULL OR i.is_active = 1) AND ");
    const QString lowList = QStringLiteral("FROM ph_items i WHERE ") + active + low
        + QStringLiteral(" ORDER BY COALESCE(i.stock_units,0), i.name, i.id");
    const Rows plainLow = db().q(QStringLiteral("SELECT i.* FROM ph_items i NOT INDEXED WHERE ") + active + low
                                     + QStringLiteral(" ORDER BY COALESCE(i.stock_units,0), i.name, i.id"),
                                 lowArgs);
    ASSERT_EQ(plainLow.size(), 10);
    EXPECT_EQ(ids(ph->lowStockItems(100)), ids(plainLow));
    EXPECT_EQ(ids(ph->lowStockItems(4)), ids(plainLow).mid(0, 4));
    EXPECT_EQ(ph->lowStockCount(), plainLow.size());

    const auto [soon, soonArgs] = Pharmacy::expiringWhere(QStringLiteral("b"), 90);
    const QString columns = QStringLiteral("SELECT b.id ");
    const QString join = QStringLiteral("JOIN ph_items i ON i.id = b.item_id WHERE i.deleted_at IS NULL AND ") + soon;
    const Rows plainSoon = db().q(columns + QStringLiteral("FROM ph_batches b NOT INDEXED ") + join + QStringLiteral(" ORDER BY ")
                                      + ledger::earliestExpiryFirst(QStringLiteral("b")),
                                  soonArgs);
    ASSERT_EQ(plainSoon.size(), 6);
    EXPECT_EQ(ids(ph->expiringBatches(90, 100)), ids(plainSoon));
    EXPECT_EQ(ids(ph->expiringBatches(90, 3)), ids(plainSoon).mid(0, 3));
    EXPECT_EQ(ph->expiringItemCount(90),
              qint64(db().scalar(QStringLiteral("SELECT COUNT(DISTINCT b.item_id) FROM ph_batches b NOT INDEXED ") + join,
                                 soonArgs)));

    const auto plan = [&](const QString& sql, const QVariantList& args) {
        QStringList steps;
        for (const Row& r : db().q(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, args))
            steps << desk::s(r.value(QStringLiteral("detail")));
        return steps.join(QLatin1Char('\n'));
    };
    const QString lowPlan = plan(QStringLiteral("SELECT i.* ") + lowList + QStringLiteral(" LIMIT ?"), lowArgs + QVariantList { 30 });
    EXPECT_TRUE(lowPlan.contains(QStringLiteral("ix_ph_items_low"))) << lowPlan.toStdString();
    EXPECT_FALSE(lowPlan.contains(QStringLiteral("TEMP B-TREE"))) << lowPlan.toStdString();
    const QString soonPlan = plan(columns + QStringLiteral("FROM ph_batches b ") + join
                                      + QStringLiteral(" ORDER BY b.expires_on, b.created_at, b.id LIMIT ?"),
                                  soonArgs + QVariantList { 30 });
    EXPECT_TRUE(soonPlan.contains(QStringLiteral("ix_ph_batches_expiring"))) << soonPlan.toStdString();
    EXPECT_FALSE(soonPlan.contains(QStringLiteral("TEMP B-TREE"))) << soonPlan.toStdString();
}

TEST_F(Watch, ShortagesAreLowOutOrBelowHalfOfAMonthsSalesBestSellersFirst)
{
    const QString low = stored(10, 2, 15, true, false, QStringLiteral("low"));
    // Exactly the minimum is low stock for the alerts and the home page: ordering adds it too.
    const QString atMinimum = stored(10, 2, 20, true, false, QStringLiteral("at minimum"));
    stored(10, 2, 21, true, false, QStringLiteral("one unit above the minimum"));
    const QString out = stored(10, 0, 0, true, false, QStringLiteral("out"));
    const QString fast = stored(1, 0, 2, true, false, QStringLiteral("fast"));  // sold 5: 2 < 2.5
    const QString even = stored(1, 0, 3, true, false, QStringLiteral("even"));  // sold 5: 3 is not below 2.5
    const QString stale = stored(1, 0, 1, true, false, QStringLiteral("stale")); // sold 40 days ago only
    stored(10, 0, 0, false, false, QStringLiteral("inactive"));
    stored(10, 0, 0, true, true, QStringLiteral("deleted"));

    const auto soldUnits = [&](const QString& itemId, qint64 units, qint64 daysAgo) {
        const QString saleId = db().insert(
            QStringLiteral("ph_sales"),
            { { QStringLiteral("sold_at"), desk::toUtcText(desk::Clock::now().addDays(-daysAgo)) } });
        db().insert(QStringLiteral("ph_sale_lines"), { { QStringLiteral("sale_id"), saleId },
                                                       { QStringLiteral("item_id"), itemId },
                                                       { QStringLiteral("qty_units"), units } });
    };
    soldUnits(fast, 3, 1);
    soldUnits(fast, 2, 29);
    soldUnits(even, 5, 2);
    soldUnits(stale, 40, 40);
    soldUnits(low, 1, 3);

    const Rows found = ph->shortages(300);
    EXPECT_EQ(ids(found), (QStringList { fast, low, atMinimum, out }));
    EXPECT_EQ(desk::i(found[0]["sold"]), 5);
    EXPECT_EQ(desk::i(found[3]["sold"]), 0);
    EXPECT_EQ(ph->shortages(1).size(), 1);
    // Every item the low-stock count counts is a shortage.
    EXPECT_TRUE(Pharmacy::belowMinimum(item(atMinimum)));
    QStringList lowListed = ids(ph->lowStockItems(100));
    for (const QString& id : lowListed)
        EXPECT_TRUE(ids(found).contains(id)) << desk::s(item(id)["name"]).toStdString();
    EXPECT_EQ(ph->lowStockCount(), lowListed.size());
}

} // namespace
} // namespace pharmacy::test
