#pragma once

// Shared by the pharmacy tests: a signed-in session over a temporary database,
// a pinned clock, helpers that put items, drugs, batches and movements in place,
// and the ledger invariants every stock-writing test checks after each step.

#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>

// Readable QString values in assertion failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace pharmacy::test {

using desk::Row;
using desk::Rows;

// Local noon on a fixed day, far from midnight in any time zone offset of a few hours.
inline QDateTime fixedNow() { return QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime); }
// Days relative to the pinned today, "yyyy-MM-dd".
inline QString dayOffset(int days) { return fixedNow().date().addDays(days).toString(QStringLiteral("yyyy-MM-dd")); }

class PharmacyFixture : public ::testing::Test
{
protected:
    static constexpr const char* kUserId = "u-1";

    void SetUp() override
    {
        desk::Clock::pin(fixedNow());
        ASSERT_TRUE(m_dir.isValid());
        m_desk = std::make_unique<desk::Desk>(desk::LocalDb::open(m_dir.path()));
        m_desk->setWorkspace({ { QStringLiteral("id"), 7 },
                               { QStringLiteral("name"), QStringLiteral("صيدلية الاختبار") },
                               { QStringLiteral("currency"), QStringLiteral("SYP") } });
        signIn(QStringLiteral("owner"));
        m_desk->setStage(desk::Stage::ready);
        ph = std::make_unique<Pharmacy>(*m_desk);
    }

    void TearDown() override
    {
        ph.reset();
        m_desk.reset();
        desk::Clock::unpin();
        desk::Money::setCurrency(QStringLiteral("SYP"));
    }

    // Signs in one member with a role; a permission list only when given
    // (without one, a member who is neither owner nor manager has the default set).
    void signIn(const QString& role, std::optional<QStringList> permissions = std::nullopt)
    {
        QVariantMap member { { QStringLiteral("id"), QString::fromLatin1(kUserId) },
                             { QStringLiteral("name"), QStringLiteral("سارة") },
                             { QStringLiteral("role"), role },
                             { QStringLiteral("is_active"), 1 } };
        if (permissions)
            member.insert(QStringLiteral("permissions"), QVariant(*permissions));
        m_desk->setMembers({ member });
        m_desk->setUser({ { QStringLiteral("id"), QString::fromLatin1(kUserId) },
                          { QStringLiteral("name"), QStringLiteral("سارة") },
                          { QStringLiteral("email"), QStringLiteral("sara@example.test") } });
    }

    // An assistant holding exactly these permissions.
    void signInWith(const QStringList& permissions) { signIn(QStringLiteral("assistant"), permissions); }

    // Exchange rate and second currency of the account.
    void setRate(double rate, const QString& second = QStringLiteral("USD"))
    {
        m_desk->setAccount({ { QStringLiteral("second_currency"), second }, { QStringLiteral("rate"), rate } });
    }

    desk::Desk& session() { return *m_desk; }
    desk::LocalDb& db() { return m_desk->db(); }

    // Moves the pinned clock on (rows created later get later created_at).
    void advance(qint64 seconds) { desk::Clock::advance(seconds * 1000); }

    // An active item with 10 units per pack priced 1,000, with its search key.
    Row addItem(const Row& overrides = {})
    {
        Row values { { QStringLiteral("name"), QStringLiteral("Item %1").arg(++m_items) },
                     { QStringLiteral("pack_units"), 10 },
                     { QStringLiteral("sell_price"), 1000 },
                     { QStringLiteral("cost_price"), 500 } };
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            values.insert(it.key(), it.value());
        const QString id = ph->_saveItem(values);
        return item(id);
    }

    // A catalog drug, with its normalized names and keys as the catalog import stores them.
    Row addDrug(const Row& values)
    {
        Row d = values;
        if (desk::s(d.value(QStringLiteral("id"))).isEmpty())
            d.insert(QStringLiteral("id"), QStringLiteral("drug-%1").arg(++m_drugs));
        const QString names = desk::s(d.value(QStringLiteral("name"))) + QLatin1Char(' ')
            + desk::s(d.value(QStringLiteral("generic_name"))) + QLatin1Char(' ')
            + desk::s(d.value(QStringLiteral("name_ar")));
        d.remove(QStringLiteral("name_ar"));
        if (!d.contains(QStringLiteral("search")))
            d.insert(QStringLiteral("search"), desk::DrugSearch::normalize(names));
        if (!d.contains(QStringLiteral("skey")))
            d.insert(QStringLiteral("skey"), desk::DrugSearch::skeleton(names));
        pharmacy::testing::placeRow(db(), QStringLiteral("drugs"), d);
        return d;
    }

    // A batch holding `units` through one "opening" movement (no movement for 0).
    QString addBatch(const QString& itemId, const QVariant& expiresOn, qint64 units, double unitCost = 5,
                     const QVariant& batchNo = {}, const QVariant& rate = {})
    {
        return db().tx([&](desk::Tx& tx) {
            Row row { { QStringLiteral("item_id"), itemId },
                      { QStringLiteral("batch_no"), batchNo },
                      { QStringLiteral("expires_on"), expiresOn },
                      { QStringLiteral("unit_cost"), unitCost },
                      { QStringLiteral("qty_units"), 0 } };
            if (!rate.isNull())
                row.insert(QStringLiteral("rate"), rate);
            const QString id = tx.insert(QStringLiteral("ph_batches"), row);
            if (units != 0)
                insertMovement(tx, itemId, id, QStringLiteral("opening"), units, unitCost);
            ph->_recalc(tx, itemId);
            return id;
        });
    }

    // One movement (batch may be empty: a movement without batch), then the figures.
    QString addMovement(const QString& itemId, const QString& batchId, const QString& type, qint64 units,
                        double unitCost = 0)
    {
        return db().tx([&](desk::Tx& tx) {
            const QString id = insertMovement(tx, itemId, batchId, type, units, unitCost);
            ph->_recalc(tx, itemId);
            return id;
        });
    }

    Row item(const QString& id) { return db().find(QStringLiteral("ph_items"), id).value_or(Row()); }
    Row batch(const QString& id) { return db().find(QStringLiteral("ph_batches"), id).value_or(Row()); }
    qint64 stockOf(const QString& itemId) { return desk::i(item(itemId).value(QStringLiteral("stock_units"))); }
    qint64 qtyOf(const QString& batchId) { return desk::i(batch(batchId).value(QStringLiteral("qty_units"))); }
    Rows movements(const QString& itemId)
    {
        return db().q(QStringLiteral("SELECT * FROM ph_movements WHERE item_id = ? ORDER BY rowid"), { itemId });
    }
    qint64 rows(const QString& table)
    {
        return qint64(db().scalar(QStringLiteral("SELECT COUNT(*) c FROM ") + table));
    }

    // Batch qty_units = the sum of its movements; item stock_units = the sum of
    // all its movements (with or without batch, expired batches included).
    ::testing::AssertionResult ledgerConsistent()
    {
        const Rows badBatches = db().q(QStringLiteral(
            "SELECT b.id, b.qty_units, (SELECT COALESCE(SUM(m.qty_units),0) FROM ph_movements m WHERE m.batch_id = b.id) s "
            "FROM ph_batches b WHERE COALESCE(b.qty_units,0) <> (SELECT COALESCE(SUM(m.qty_units),0) FROM ph_movements m "
            "WHERE m.batch_id = b.id)"));
        const Rows badItems = db().q(QStringLiteral(
            "SELECT i.id, i.stock_units, (SELECT COALESCE(SUM(m.qty_units),0) FROM ph_movements m WHERE m.item_id = i.id) s "
            "FROM ph_items i WHERE COALESCE(i.stock_units,0) <> (SELECT COALESCE(SUM(m.qty_units),0) FROM ph_movements m "
            "WHERE m.item_id = i.id)"));
        if (badBatches.isEmpty() && badItems.isEmpty())
            return ::testing::AssertionSuccess();
        auto out = ::testing::AssertionFailure();
        for (const Row& r : badBatches)
            out << "batch " << desk::s(r["id"]).toStdString() << " holds " << desk::s(r["qty_units"]).toStdString()
                << " but its movements sum to " << desk::s(r["s"]).toStdString() << "; ";
        for (const Row& r : badItems)
            out << "item " << desk::s(r["id"]).toStdString() << " holds " << desk::s(r["stock_units"]).toStdString()
                << " but its movements sum to " << desk::s(r["s"]).toStdString() << "; ";
        return out;
    }

    // Every row of every pharmacy table and the drug catalog, as text: equal
    // snapshots before and after a refused operation mean nothing was written.
    QString snapshot()
    {
        QString out;
        for (const char* table : { "ph_items", "ph_batches", "ph_movements", "ph_sales", "ph_sale_lines",
                                   "ph_purchases", "ph_purchase_lines", "ph_payments", "ph_expenses",
                                   "ph_customers", "ph_suppliers", "drugs", "kv" }) {
            const QString name = QString::fromLatin1(table);
            if (db().scalar(QStringLiteral("SELECT COUNT(*) c FROM sqlite_master WHERE type = 'table' AND name = ?"),
                            { name })
                == 0)
                continue;
            const Rows all = db().q(QStringLiteral("SELECT * FROM ") + name + QStringLiteral(" ORDER BY rowid"));
            out += name + QLatin1Char('\n');
            for (const Row& r : all) {
                for (auto it = r.begin(); it != r.end(); ++it)
                    out += it.key() + QLatin1Char('=') + desk::s(it.value()) + QLatin1Char(';');
                out += QLatin1Char('\n');
            }
        }
        return out;
    }

    std::unique_ptr<Pharmacy> ph;

private:
    QString insertMovement(desk::Tx& tx, const QString& itemId, const QString& batchId, const QString& type,
                           qint64 units, double unitCost)
    {
        return tx.insert(QStringLiteral("ph_movements"),
                         { { QStringLiteral("item_id"), itemId },
                           { QStringLiteral("batch_id"), batchId.isEmpty() ? QVariant() : QVariant(batchId) },
                           { QStringLiteral("type"), type },
                           { QStringLiteral("qty_units"), units },
                           { QStringLiteral("unit_cost"), unitCost },
                           { QStringLiteral("user_id"), QString::fromLatin1(kUserId) } });
    }

    QTemporaryDir m_dir;
    std::unique_ptr<desk::Desk> m_desk;
    int m_items = 0;
    int m_drugs = 0;
};

// The `key` column of each row, in order (the ids by default).
inline QStringList ids(const Rows& rows, const QString& key = QStringLiteral("id"))
{
    QStringList out;
    for (const Row& r : rows)
        out << desk::s(r.value(key));
    return out;
}

// The items search written plainly: every item tested with DrugSearch::where, ranked by
// the barcode, the name's start, the name, the generic name, then stock and name, ties by
// rowid; the ids of the first `limit`.
inline QStringList plainItems(desk::LocalDb& db, const QString& query, int limit, bool all = false)
{
    const QString q = desk::latinDigits(query.trimmed());
    const QString filter = all ? QStringLiteral("deleted_at IS NULL")
                               : QStringLiteral("deleted_at IS NULL AND (is_active IS NULL OR is_active = 1)");
    if (q.isEmpty())
        return ids(db.q(QStringLiteral("SELECT * FROM ph_items WHERE ") + filter + QStringLiteral(" ORDER BY name LIMIT ?"),
                        { limit }));
    const auto [cond, condArgs] = desk::DrugSearch::where(
        q,
        { QStringLiteral("name"), QStringLiteral("generic_name"), QStringLiteral("manufacturer"),
          QStringLiteral("strength") },
        QStringLiteral("search_key"));
    const QString nq = desk::DrugSearch::normalize(q);
    QVariantList args { q, q };
    args += condArgs;
    args << q << nq + QLatin1Char('%') << QLatin1Char('%') + nq + QLatin1Char('%')
         << QLatin1Char('%') + nq + QLatin1Char('%') << limit;
    return ids(db.q(QStringLiteral("SELECT * FROM ph_items NOT INDEXED WHERE ") + filter
                        + QStringLiteral(" AND (barcode = ? OR shelf = ? OR (") + cond
                        + QStringLiteral(")) ORDER BY CASE WHEN barcode = ? THEN 0 WHEN name LIKE ? THEN 1 "
                                         "WHEN name LIKE ? THEN 2 WHEN generic_name LIKE ? THEN 3 ELSE 4 END, "
                                         "CASE WHEN COALESCE(stock_units,0) > 0 THEN 0 ELSE 1 END, name, rowid LIMIT ?"),
                    args));
}

// Success when the action raises desk::UserError with exactly this message.
template <class F>
::testing::AssertionResult refused(const QString& message, F&& action)
{
    try {
        action();
    } catch (const desk::UserError& e) {
        if (e.message() == message)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "refused with \"" << e.message().toStdString() << "\" instead of \""
                                             << message.toStdString() << "\"";
    }
    return ::testing::AssertionFailure() << "not refused; expected \"" << message.toStdString() << "\"";
}

} // namespace pharmacy::test
