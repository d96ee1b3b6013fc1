/*
 * Drives ph with pseudo-random operations and looks for states where the books stop adding up. The
 * test seeds the generator, stocks four items, then calls step() eight times per sequence, which
 * picks one operation and draws its arguments. Data, clock and signed-in user carry over from one
 * sequence to the next, so later sequences work on a growing history. All choices draw from one
 * generator, so adding or removing a single draw changes everything after it for the same seed.
 */
#include "trade_fixture.h"

#include <random>

namespace pharmacy::test {
namespace {

// Random sequences of sales, returns, purchases, payments, expenses, counts and
// write-offs over a few days, by owners, managers and assistants. After every
// sequence the ledger, the balances and the returns must still add up; every
// refusal must leave the documents as they were.
class TradePropertyTest : public TradeFixture, public ::testing::WithParamInterface<unsigned>
{
protected:
    static constexpr int kSequences = 100;
    static constexpr int kStepsPerSequence = 8;

    std::mt19937 rng;

    // Gives 0 to n - 1, so n has to be at least 1; zero would divide by zero.
    int pick(int n) { return int(rng() % unsigned(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    template <class T>
    const T& oneOf(const QList<T>& list)
    {
        // The list must not be empty. Callers that pick from tables which may have no rows check
        // that first.
        return list[pick(int(list.size()))];
    }

    void randomRole()
    {
        static const QStringList roles { QStringLiteral("owner"), QStringLiteral("manager"), QStringLiteral("assistant") };
        signIn(oneOf(roles));
    }

    // What a refused operation must leave untouched.
    QString fingerprint()
    {
        // Row counts reveal added or deleted documents, and the three sums reveal changes to
        // existing rows: stock, customer balances and returned amounts. It is taken before every
        // step, 800 times a run.
        return db().one(QStringLiteral(
                            "SELECT (SELECT COUNT(*) FROM ph_sales) || '/' || (SELECT COUNT(*) FROM ph_sale_lines) || '/' || "
                            "(SELECT COUNT(*) FROM ph_movements) || '/' || (SELECT COUNT(*) FROM ph_purchases) || '/' || "
                            "(SELECT COUNT(*) FROM ph_payments) || '/' || (SELECT COUNT(*) FROM ph_expenses) || '/' || "
                            "(SELECT COALESCE(SUM(stock_units),0) FROM ph_items) || '/' || "
                            "(SELECT COALESCE(SUM(balance),0) FROM ph_customers) || '/' || "
                            "(SELECT COALESCE(SUM(returned),0) FROM ph_sales) f"))
            .value_or(Row())
            .value(QStringLiteral("f"))
            .toString();
    }

    QStringList ids(const QString& table)
    {
        // The fixed order matters: a drawn index has to mean the same row whenever a seed is
        // replayed.
        QStringList out;
        for (const Row& r : db().q(QStringLiteral("SELECT id FROM ") + table + QStringLiteral(" ORDER BY rowid")))
            out << desk::s(r["id"]);
        return out;
    }

    void sell()
    {
        randomRole();
        QList<CartLine> cart;
        const int n = 1 + pick(3);
        for (int k = 0; k < n; ++k) {
            const Row it = item(oneOf(m_items));
            const Labels units = Pharmacy::saleUnits(it);
            const QString unit = units[pick(int(units.size()))].first;
            // One line in five gets a free price from 0 to 1,950 in steps of 50, so sales for
            // nothing occur as well.
            const double price = chance(80) ? Pharmacy::priceFor(it, unit) : double(50 * pick(40));
            cart << line(it, pick(5), unit, price); // quantity 0 lines are dropped
        }
        const QString customer = chance(50) ? oneOf(m_customers) : QString();
        std::optional<double> paid;
        // Up to 1,500 is paid, often less than the total, so many sales need credit. Without a
        // customer, or with too little allowance, they end in a refusal.
        if (chance(40))
            paid = double(pick(4)) * 500;
        const double discount = chance(30) ? double(pick(1500)) : 0;
        ph->sell(cart, customer, chance(70) ? QStringLiteral("cash") : QStringLiteral("card"), paid, discount);
    }

    void giveBack()
    {
        const QStringList sales = ids(QStringLiteral("ph_sales"));
        if (sales.isEmpty())
            return;
        randomRole();
        const QString saleId = oneOf(sales);
        QMap<QString, qint64> quantities;
        for (const Row& l : saleLines(saleId))
            if (chance(70))
                quantities.insert(desk::s(l["id"]), pick(int(desk::i(l["qty_units"])) + 3));
        ph->returnItems(saleId, quantities);
    }

    void buy()
    {
        // An assistant may not record purchases, so about a fifth of these calls is refused.
        signIn(chance(80) ? QStringLiteral("owner") : QStringLiteral("assistant"));
        static const QStringList numbers { QString(), QStringLiteral("A"), QStringLiteral("B") };
        QList<PurchaseLine> lines;
        const int n = 1 + pick(2);
        for (int k = 0; k < n; ++k) {
            // Expiry dates count from the test clock's today and include today itself. Together
            // with the few batch numbers this makes repeated deliveries of the same batch likely.
            const int days = QList<int> { 0, 3, 30, 200 }[pick(4)];
            const QString expiry = chance(20) ? QString() : QDate::fromString(desk::today(), Qt::ISODate).addDays(days).toString(Qt::ISODate);
            lines << purchase(item(oneOf(m_items)), pick(6), 100 + 50 * pick(40), pick(3), oneOf(numbers), expiry,
                              chance(30) ? 100 * pick(30) : 0);
        }
        ph->receive(lines, QStringLiteral("R"), chance(70) ? oneOf(m_suppliers) : QString(), double(pick(800)),
                    chance(50) ? double(pick(5000)) : 0);
    }

    void pay()
    {
        signIn(QStringLiteral("owner"));
        // A zero amount is refused. The others go up to 5,000 and can exceed the debt, which
        // drives a balance below zero.
        const double amount = chance(5) ? 0 : double(1 + pick(5000));
        if (chance(50))
            ph->payment(oneOf(m_customers), QStringLiteral("cash"), {}, {}, amount);
        else
            ph->payment({}, QStringLiteral("cash"), {}, oneOf(m_suppliers), amount);
    }

    void countStock()
    {
        signIn(QStringLiteral("owner"));
        const Row it = item(oneOf(m_items));
        // The count differs from the stock by -15 to +14 units and is cut off at 0, since nobody
        // can count fewer.
        ph->count(it, std::max<qint64>(0, stockOf(desk::s(it["id"])) + pick(30) - 15));
    }

    void writeOffBatch()
    {
        const QStringList batches = ids(QStringLiteral("ph_batches"));
        if (batches.isEmpty())
            return;
        signIn(QStringLiteral("owner"));
        // Batches already sold out or written off are in the list too, so writing off an empty
        // batch is also tried.
        ph->writeOff(batch(oneOf(batches)));
    }

    void step()
    {
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
            return sell();
        case 3:
        case 4:
            return giveBack();
        case 5:
            return buy();
        case 6:
            return pay();
        case 7:
            return countStock();
        case 8:
            // The cast gives both branches the type void, as the conditional needs. The expense
            // signs nobody in: it runs as whoever acted last, and is refused if that was an
            // assistant.
            return chance(50) ? writeOffBatch() : (void)ph->expense(QStringLiteral("متفرقات"), {}, {}, 1 + pick(300));
        default:
            // Moves 1 to 20 hours. With a tenth of 800 steps landing here, a run covers about 35
            // days, enough for the starting batches to expire and for returns to concern earlier
            // days.
            advance(3600 * (1 + pick(20)));
        }
    }

    QStringList m_items;
    QStringList m_customers;
    QStringList m_suppliers;
};

TEST_P(TradePropertyTest, InvariantsHoldAfterRandomSequences)
{
    rng.seed(GetParam());
    // The pack sizes differ on purpose: a single unit, strips, and 12 units at 1,299, where one
    // unit comes to 108.25 and rounding is put to the test.
    m_items << desk::s(addItem({ { QStringLiteral("pack_units"), 1 }, { QStringLiteral("sell_price"), 750 } })["id"])
            << desk::s(addItem({ { QStringLiteral("strip_units"), 5 } })["id"])
            << desk::s(addItem({ { QStringLiteral("pack_units"), 30 }, { QStringLiteral("strip_units"), 10 },
                                 { QStringLiteral("sell_price"), 2500 } })["id"])
            << desk::s(addItem({ { QStringLiteral("pack_units"), 12 }, { QStringLiteral("sell_price"), 1299 } })["id"]);
    m_customers << addCustomer(QStringLiteral("زبون 1")) << addCustomer(QStringLiteral("زبون 2"), 3000)
                << addCustomer(QStringLiteral("زبون 3"), 20000);
    m_suppliers << addSupplier(QStringLiteral("مورد 1")) << addSupplier(QStringLiteral("مورد 2"));
    // Every item starts with 3 bought packs and 1 bonus pack expiring in 20 days. Nothing is paid,
    // so the first supplier starts with a debt.
    for (const QString& id : m_items)
        ph->receive({ purchase(item(id), 3, 600, 1, QStringLiteral("A"), dayOffset(20)) }, {}, m_suppliers[0], 0, 0);

    int refusals = 0;
    for (int seq = 0; seq < kSequences; ++seq) {
        for (int k = 0; k < kStepsPerSequence; ++k) {
            const QString before = fingerprint();
            // Only UserError counts as a refusal. Any other exception leaves the loop and fails
            // the test.
            try {
                step();
            } catch (const desk::UserError&) {
                ++refusals;
                ASSERT_EQ(fingerprint(), before) << "a refusal wrote something (seed " << GetParam() << ", sequence "
                                                 << seq << ")";
            }
        }
        // ASSERT stops the run here, as later sequences would build on a broken state. The seed
        // and sequence in the message are what is needed to find the failure again.
        ASSERT_TRUE(ledgerConsistent()) << "seed " << GetParam() << ", sequence " << seq;
        ASSERT_TRUE(documentsConsistent()) << "seed " << GetParam() << ", sequence " << seq;
    }
    // The sequences exercise both paths: recorded documents and refusals.
    EXPECT_GT(rows(QStringLiteral("ph_sales")), 20);
    EXPECT_GT(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ph_movements WHERE type = 'return'")), 5);
    EXPECT_GT(refusals, 5);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TradePropertyTest, ::testing::Values(1u, 2u, 3u));

} // namespace
} // namespace pharmacy::test
