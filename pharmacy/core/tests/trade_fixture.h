/*
 * Writes parties straight into the tables, builds the line structures that sell() and receive()
 * take, and reads rows and sums back for the assertions. The add helpers return the new row's id,
 * which the tests pass on to later calls. documentsConsistent() only reads, so it can be called at
 * any point between operations; it goes through all the tables and gathers every mismatch into one
 * message instead of stopping at the first.
 */
#pragma once

// Helpers of the sales, returns, purchases, money and till tests on top of the
// shared pharmacy fixture: customers and suppliers, cart and purchase lines, and
// the balance and document invariants.

#include "pharmacy_fixture.h"

#include <cmath>

namespace pharmacy::test {

class TradeFixture : public PharmacyFixture
{
protected:
    using CartLine = Pharmacy::CartLine;
    using PurchaseLine = Pharmacy::PurchaseLine;

    // The balance starts at 0, which matches a customer without documents; documentsConsistent()
    // would report any other start value.
    QString addCustomer(const QString& name, double creditLimit = 0)
    {
        return db().insert(QStringLiteral("ph_customers"), { { QStringLiteral("name"), name },
                                                             { QStringLiteral("balance"), 0 },
                                                             { QStringLiteral("credit_limit"), creditLimit } });
    }

    QString addSupplier(const QString& name)
    {
        return db().insert(QStringLiteral("ph_suppliers"),
                           { { QStringLiteral("name"), name }, { QStringLiteral("balance"), 0 } });
    }

    // A cart line at the item's own price for the unit unless a price is given.
    static CartLine line(const Row& item, qint64 qty, const QString& unit = QStringLiteral("pack"),
                         std::optional<double> price = std::nullopt)
    {
        // The quantity counts the given unit, while sale lines and returns count single units: 2
        // packs of 10 are stored as 20. A given price is taken as it is, even if negative or NaN,
        // which the refusal tests rely on.
        return CartLine { item, unit, qty, price.value_or(Pharmacy::priceFor(item, unit)) };
    }

    static PurchaseLine purchase(const Row& item, qint64 packs, double cost, qint64 bonus = 0,
                                 const QString& batch = {}, const QString& expiry = {}, double sell = 0)
    {
        // The order changes here: the helper takes cost before bonus, the structure takes bonus
        // before cost. Both are numbers, so a mix-up could go unnoticed. For example,
        // purchase(item, 3, 600, 1) means 3 packs at 600 and 1 bonus pack.
        return PurchaseLine { item, packs, bonus, cost, sell, batch, expiry };
    }

    // An unknown id gives an empty row instead of failing.
    Row sale(const QString& id) { return db().find(QStringLiteral("ph_sales"), id).value_or(Row()); }
    Rows saleLines(const QString& saleId)
    {
        // Ordering by rowid keeps the lines in a stable order, so tests can take the first one by
        // index.
        return db().q(QStringLiteral("SELECT * FROM ph_sale_lines WHERE sale_id = ? ORDER BY rowid"), { saleId });
    }
    double balanceOf(const QString& table, const QString& id)
    {
        return desk::n(db().find(table, id).value_or(Row()).value(QStringLiteral("balance")));
    }
    // Units moved into or out of a batch by movements of one type.
    qint64 moved(const QString& batchId, const QString& type)
    {
        // The sum keeps its sign: sale movements are negative and returns positive. Without
        // COALESCE a batch with no such movement would give NULL instead of 0.
        return desk::i(db().scalar(
            QStringLiteral("SELECT COALESCE(SUM(qty_units),0) FROM ph_movements WHERE batch_id = ? AND type = ?"),
            { batchId, type }));
    }

    // Balances equal their recomputation from documents (computed here row by
    // row, independently of the SQL of the operations), returns stay within what
    // was sold, and no batch is below zero.
    ::testing::AssertionResult documentsConsistent()
    {
        // The failure object serves as the message buffer from the start, and ok alone decides
        // whether it is returned.
        auto out = ::testing::AssertionFailure();
        bool ok = true;
        // The tolerance lets half a hundredth pass and still catches a difference of 0.01.
        const auto near = [](double a, double b) { return std::fabs(a - b) < 0.0051; };

        for (const Row& c : db().q(QStringLiteral("SELECT * FROM ph_customers"))) {
            const QString id = desk::s(c.value(QStringLiteral("id")));
            double expect = 0;
            // Each sale is limited to 0 on its own. A sale of 10,000 with 3,000 paid and 9,000
            // returned comes to -2,000, but that money was handed back in cash; without the limit
            // it would wrongly reduce the debt from other sales.
            for (const Row& s : db().q(QStringLiteral("SELECT * FROM ph_sales WHERE customer_id = ?"), { id }))
                expect += std::max(0.0,
                                   desk::n(s.value(QStringLiteral("total"))) - desk::n(s.value(QStringLiteral("paid")))
                                       - desk::n(s.value(QStringLiteral("returned"))));
            for (const Row& p : db().q(QStringLiteral("SELECT * FROM ph_payments WHERE customer_id = ?"), { id }))
                expect -= desk::n(p.value(QStringLiteral("amount")));
            // Rounding happens once, after adding everything up, so rounding errors of single rows
            // do not build up.
            expect = desk::Money::round(expect);
            if (!near(desk::n(c.value(QStringLiteral("balance"))), expect)) {
                ok = false;
                out << "customer " << id.toStdString() << " balance " << desk::n(c.value(QStringLiteral("balance")))
                    << " != " << expect << "; ";
            }
        }
        for (const Row& sup : db().q(QStringLiteral("SELECT * FROM ph_suppliers"))) {
            const QString id = desk::s(sup.value(QStringLiteral("id")));
            double expect = 0;
            // Purchases have no lower limit, unlike sales: paying more than is due makes the
            // supplier's balance negative. A total of 5,000 less 200 discount and 6,000 paid gives
            // -1,200.
            for (const Row& p : db().q(QStringLiteral("SELECT * FROM ph_purchases WHERE supplier_id = ?"), { id }))
                expect += desk::n(p.value(QStringLiteral("total"))) - desk::n(p.value(QStringLiteral("discount")))
                    - desk::n(p.value(QStringLiteral("paid")));
            for (const Row& p : db().q(QStringLiteral("SELECT * FROM ph_payments WHERE supplier_id = ?"), { id }))
                expect -= desk::n(p.value(QStringLiteral("amount")));
            expect = desk::Money::round(expect);
            if (!near(desk::n(sup.value(QStringLiteral("balance"))), expect)) {
                ok = false;
                out << "supplier " << id.toStdString() << " balance " << desk::n(sup.value(QStringLiteral("balance")))
                    << " != " << expect << "; ";
            }
        }
        for (const Row& s : db().q(QStringLiteral("SELECT * FROM ph_sales"))) {
            // The small margin absorbs floating-point noise when a sale has been returned
            // completely.
            if (desk::n(s.value(QStringLiteral("returned"))) > desk::n(s.value(QStringLiteral("total"))) + 1e-9
                || desk::n(s.value(QStringLiteral("cost"))) < 0) {
                ok = false;
                out << "sale " << desk::s(s.value(QStringLiteral("number"))).toStdString() << " returned "
                    << desk::n(s.value(QStringLiteral("returned"))) << " of " << desk::n(s.value(QStringLiteral("total")))
                    << "; ";
            }
        }
        for (const Row& l : db().q(QStringLiteral("SELECT * FROM ph_sale_lines"))) {
            const QString id = desk::s(l.value(QStringLiteral("id")));
            const qint64 ret = desk::i(l.value(QStringLiteral("returned_units")));
            // Units back in stock are compared with units returned. Fewer is accepted; more would
            // create stock from nothing.
            const qint64 back = desk::i(db().scalar(
                QStringLiteral("SELECT COALESCE(SUM(qty_units),0) FROM ph_movements WHERE source_id = ? AND type = 'return'"),
                { id }));
            if (ret > desk::i(l.value(QStringLiteral("qty_units"))) || back > ret) {
                ok = false;
                out << "line " << id.toStdString() << " returned " << ret << " (" << back << " into stock) of "
                    << desk::i(l.value(QStringLiteral("qty_units"))) << "; ";
            }
            // Per batch, never more back than the line took from it.
            const Rows perBatch = db().q(
                QStringLiteral("SELECT batch_id, SUM(CASE WHEN type = 'sale' THEN -qty_units ELSE 0 END) took, "
                               "SUM(CASE WHEN type = 'return' THEN qty_units ELSE 0 END) back FROM ph_movements "
                               "WHERE source_id = ? GROUP BY batch_id"),
                { id });
            for (const Row& b : perBatch)
                if (desk::i(b.value(QStringLiteral("back"))) > desk::i(b.value(QStringLiteral("took")))) {
                    ok = false;
                    out << "line " << id.toStdString() << " put back more than it took from a batch; ";
                }
        }
        // Counted in one query, so the message gives the number of batches and not their ids.
        if (const qint64 below = desk::i(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ph_batches WHERE qty_units < 0")));
            below > 0) {
            ok = false;
            out << below << " batches below zero; ";
        }
        return ok ? ::testing::AssertionSuccess() : out;
    }
};

} // namespace pharmacy::test
