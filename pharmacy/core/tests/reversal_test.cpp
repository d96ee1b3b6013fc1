// Putting a wrong payment or expense right: the reversing entry, what it does to
// balances, the till and the reports, and every refusal; and money entries dated
// before today.
#include "trade_fixture.h"

#include "desk/core/util/ulid.h"

#include <functional>

namespace pharmacy::test {
namespace {

class ReversalTest : public TradeFixture
{
protected:
    static constexpr int kDevice = 3;

    void SetUp() override
    {
        TradeFixture::SetUp();
        session().setDeviceId(QString::number(kDevice));
        it = addItem({ { QStringLiteral("pack_units"), 1 } }); // 1,000 a unit
        addBatch(desk::s(it["id"]), {}, 1000);
        customer = addCustomer(QStringLiteral("أبو سامر"));
        supplier = addSupplier(QStringLiteral("مستودع الرازي"));
    }

    Row payment(const QString& id) { return db().find(QStringLiteral("ph_payments"), id).value_or(Row()); }
    Row expenseRow(const QString& id) { return db().find(QStringLiteral("ph_expenses"), id).value_or(Row()); }
    double cashInTill() { return Pharmacy::expectedCash(ph->till()); }
    double drawer() { return desk::n(ph->till().value(QStringLiteral("drawer")).toMap().value(QStringLiteral("SYP"))); }
    double byMethod(const QString& method)
    {
        return desk::n(ph->till().value(QStringLiteral("byMethod")).toMap().value(method));
    }

    Row it;
    QString customer;
    QString supplier;
};

TEST_F(ReversalTest, AReversedCustomerPaymentOwesAgainAndBothRowsStay)
{
    ph->sell({ line(it, 5) }, customer, QStringLiteral("cash"), 0, 0); // 5,000 on the account
    const QString paid = ph->payment(customer, QStringLiteral("cash"), QStringLiteral("دفعة أولى"), {}, 3000);
    ASSERT_EQ(balanceOf(QStringLiteral("ph_customers"), customer), 2000);
    const double cashBefore = cashInTill();

    advance(3600);
    const QString reversal = ph->reversePayment(paid, QStringLiteral("  سُجّلت مرتين  "));
    EXPECT_EQ(reversal, Pharmacy::reversalId(paid));
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), customer), 5000);
    EXPECT_TRUE(documentsConsistent());

    // The wrong payment is as it was; the reversing one mirrors it, dated now, with the reason.
    const Row original = payment(paid);
    EXPECT_EQ(desk::n(original["amount"]), 3000);
    EXPECT_EQ(desk::s(original["note"]), QStringLiteral("دفعة أولى"));
    const Row r = payment(reversal);
    EXPECT_EQ(desk::s(r["customer_id"]), customer);
    EXPECT_TRUE(r["supplier_id"].isNull());
    EXPECT_EQ(desk::n(r["amount"]), -3000);
    EXPECT_EQ(desk::s(r["method"]), QStringLiteral("cash"));
    EXPECT_EQ(desk::s(r["currency"]), QStringLiteral("SYP"));
    EXPECT_EQ(desk::s(r["paid_on"]), dayOffset(0));
    EXPECT_EQ(desk::s(r["created_at"]), desk::nowUtc());
    EXPECT_EQ(desk::s(r["note"]), QStringLiteral("سُجّلت مرتين"));
    EXPECT_EQ(desk::s(r["user_id"]), QStringLiteral("u-1"));
    EXPECT_EQ(desk::i(r["_dirty"]), 1);
    EXPECT_TRUE(Pharmacy::isReversal(r));
    EXPECT_FALSE(Pharmacy::isReversal(original));
    EXPECT_EQ(Pharmacy::reversedAmong(db(), QStringLiteral("ph_payments"), { paid, reversal }), QSet<QString> { paid });

    // The cash taken in this period goes back out of the drawer.
    EXPECT_EQ(cashInTill(), cashBefore - 3000);
    EXPECT_EQ(desk::n(ph->till().value(QStringLiteral("collected"))), 0);

    // Only once, and the reversing entry itself stands.
    const QString before = snapshot();
    EXPECT_TRUE(refused(QStringLiteral("أُلغيت هذه الدفعة من قبل."), [&] { ph->reversePayment(paid, QStringLiteral("مرة ثانية")); }));
    EXPECT_TRUE(refused(QStringLiteral("هذا القيد إلغاء لدفعة سابقة، ولا يُلغى."),
                        [&] { ph->reversePayment(reversal, QStringLiteral("تراجع")); }));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ReversalTest, AReversedSupplierPaymentIsOwedToTheSupplierAgain)
{
    ph->receive({ purchase(it, 10, 1000) }, QStringLiteral("F-1"), supplier, 0, 0); // 10,000 owed
    const QString paid = ph->payment({}, QStringLiteral("bank"), {}, supplier, 4000);
    ASSERT_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 6000);
    ph->reversePayment(paid, QStringLiteral("الحوالة لم تصل"));
    EXPECT_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 10000);
    EXPECT_EQ(desk::s(payment(Pharmacy::reversalId(paid))["method"]), QStringLiteral("bank"));
    EXPECT_TRUE(documentsConsistent());
    // A bank transfer never was in the drawer.
    EXPECT_EQ(drawer(), 0);
    EXPECT_EQ(byMethod(QStringLiteral("bank")), 0);
}

TEST_F(ReversalTest, AReversedExpenseNetsToNothingInTheTillTheMonthAndTheReport)
{
    const QString wrong = ph->expense(QStringLiteral("electricity"), QStringLiteral("فاتورة آذار"), QStringLiteral("الشركة"), 750);
    ASSERT_EQ(cashInTill(), -750);
    const QString reversal = ph->reverseExpense(wrong, QStringLiteral("دُفعت من المالك"));
    EXPECT_EQ(cashInTill(), 0);
    EXPECT_EQ(desk::n(ph->till().value(QStringLiteral("expenses"))), 0);
    EXPECT_EQ(ph->monthExpenses(), 0);
    EXPECT_EQ(ph->report(30).expenses, 0);

    const Row r = expenseRow(reversal);
    EXPECT_EQ(desk::s(r["category"]), QStringLiteral("electricity"));
    EXPECT_EQ(desk::n(r["amount"]), -750);
    EXPECT_EQ(desk::s(r["spent_on"]), dayOffset(0));
    EXPECT_EQ(desk::s(r["payee"]), QStringLiteral("الشركة"));
    EXPECT_EQ(desk::s(r["note"]), QStringLiteral("دُفعت من المالك"));
    EXPECT_EQ(desk::s(r["method"]), QStringLiteral("cash"));
    EXPECT_EQ(desk::s(r["reference"]), wrong);
    // Both are listed.
    EXPECT_EQ(ph->expenses().size(), 2);
    EXPECT_EQ(Pharmacy::reversedAmong(db(), QStringLiteral("ph_expenses"), { wrong, reversal }), QSet<QString> { wrong });
    EXPECT_TRUE(refused(QStringLiteral("أُلغي هذا المصروف من قبل."), [&] { ph->reverseExpense(wrong, QStringLiteral("ثانية")); }));
}

// Where the reversal of a cash entry counts: with the entry in the running period only
// when this till counted it; an entry of a closed period is corrected in the next one.
TEST_F(ReversalTest, TheDrawerGetsBackOnlyWhatItGave)
{
    // Closed period: a cash expense of 600, then the till is closed.
    const QString closedExpense = ph->expense(QStringLiteral("other"), {}, {}, 600);
    ph->closeTill(ph->till(), {}, 0, 0);
    advance(60);
    ASSERT_EQ(cashInTill(), 0);
    ph->reverseExpense(closedExpense, QStringLiteral("لم تُدفع"));
    EXPECT_EQ(cashInTill(), 600);

    // Another till's payment of this period (not recorded here): this drawer never took it.
    const QString elsewhere = db().insert(QStringLiteral("ph_payments"), { { QStringLiteral("customer_id"), customer },
                                                                           { QStringLiteral("amount"), 900 },
                                                                           { QStringLiteral("method"), QStringLiteral("cash") },
                                                                           { QStringLiteral("paid_on"), dayOffset(0) } });
    ph->reversePayment(elsewhere, QStringLiteral("خطأ"));
    EXPECT_EQ(cashInTill(), 600);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), customer), 0);

    // A card payment moves no cash either way.
    const QString card = ph->payment(customer, QStringLiteral("card"), {}, {}, 400);
    ph->reversePayment(card, QStringLiteral("رُفضت البطاقة"));
    EXPECT_EQ(cashInTill(), 600);
    EXPECT_EQ(byMethod(QStringLiteral("card")), 0);
}

TEST_F(ReversalTest, RefusalsWriteNothingAndReadTheSameBeforehand)
{
    ph->receive({ purchase(it, 10, 1000, 0, QStringLiteral("L-1"), dayOffset(400)) }, QStringLiteral("F-1"), supplier, 0, 0);
    const QString batch = desk::s(db().one(QStringLiteral("SELECT id FROM ph_batches WHERE batch_no = 'L-1'"))->value("id"));
    const QString goodsBack = ph->returnToSupplier(batch, 2, supplier, QStringLiteral("damaged"));
    const QString paid = ph->payment(customer, QStringLiteral("cash"), {}, {}, 500);
    const QString spent = ph->expense(QStringLiteral("other"), {}, {}, 300);
    const QString deleted = ph->expense(QStringLiteral("other"), {}, {}, 200);
    db().exec(QStringLiteral("UPDATE ph_expenses SET deleted_at = ? WHERE id = ?"), { desk::nowUtc(), deleted });
    const QString zero = db().insert(QStringLiteral("ph_payments"), { { QStringLiteral("customer_id"), customer },
                                                                      { QStringLiteral("amount"), 0 } });

    struct Case
    {
        const char* name;
        QString table;
        QString id;
        QString reason;
        QString message;
        bool beforehand; // reversalRefusal gives the same sentence (it does not read the reason)
    };
    const QString payments = QStringLiteral("ph_payments");
    const QString expenses = QStringLiteral("ph_expenses");
    const QList<Case> cases {
        { "unknown payment", payments, QStringLiteral("nope"), QStringLiteral("س"), QStringLiteral("لم تعد هذه الدفعة موجودة."), true },
        { "unknown expense", expenses, QStringLiteral("nope"), QStringLiteral("س"), QStringLiteral("لم يعد هذا المصروف موجوداً."), true },
        { "deleted expense", expenses, deleted, QStringLiteral("س"), QStringLiteral("لم يعد هذا المصروف موجوداً."), true },
        { "goods given back", payments, goodsBack, QStringLiteral("س"),
          QStringLiteral("مرتجع البضاعة إلى المورد لا يُلغى: إلغاؤه يعيد قيمتها إلى حساب المورد والبضاعة لم ترجع إلى "
                         "المخزون. إن أعادها المورد فسجّلها في فاتورة شراء."),
          true },
        { "nothing paid", payments, zero, QStringLiteral("س"), QStringLiteral("لا مبلغ في هذا القيد لإلغائه."), true },
        { "payment without reason", payments, paid, QStringLiteral("   "), QStringLiteral("اكتب سبب الإلغاء."), false },
        { "expense without reason", expenses, spent, QString(), QStringLiteral("اكتب سبب الإلغاء."), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = snapshot();
        EXPECT_TRUE(refused(c.message, [&] {
            if (c.table == payments)
                ph->reversePayment(c.id, c.reason);
            else
                ph->reverseExpense(c.id, c.reason);
        }));
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(ph->reversalRefusal(c.table, c.id), c.beforehand ? c.message : QString());
    }
    EXPECT_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 10000 - 2000);

    // Without the permission of the entry's kind.
    signInWith({ QStringLiteral("purchases"), QStringLiteral("expenses") });
    EXPECT_EQ(ph->reversalRefusal(payments, paid), QStringLiteral("إلغاء دفعات الزبائن من صلاحيات الصيدلي المسؤول."));
    EXPECT_TRUE(refused(QStringLiteral("إلغاء دفعات الزبائن من صلاحيات الصيدلي المسؤول."),
                        [&] { ph->reversePayment(paid, QStringLiteral("س")); }));
    EXPECT_EQ(ph->reversalRefusal(expenses, spent), QString());
}

TEST_F(ReversalTest, TheReversingIdIsTheSameOnEveryTillAndWellFormed)
{
    const QString id = desk::Ulid::next();
    const QString r = Pharmacy::reversalId(id);
    EXPECT_EQ(r, Pharmacy::reversalId(id));
    EXPECT_EQ(r.size(), 26);
    EXPECT_EQ(r.left(10), id.left(10));
    EXPECT_NE(r, id);
    EXPECT_NE(Pharmacy::reversalId(Pharmacy::reversalId(id)), r);
    for (const QString& other : { QStringLiteral("42"), QStringLiteral("payment-from-the-website") }) {
        const QString made = Pharmacy::reversalId(other);
        EXPECT_EQ(made.size(), 26);
        for (const QChar c : made)
            EXPECT_TRUE(QLatin1String(desk::Ulid::kAlphabet).contains(c)) << made.toStdString();
    }
}

// ---- Entries dated before today, with their method ----

TEST_F(ReversalTest, OwnersAndManagersDateEntriesUpToThirtyDaysBack)
{
    struct Case
    {
        const char* role;
        QString typed;
        QString stored;  // empty: refused with `message`
        QString message;
    };
    const QString ahead = QStringLiteral("لا يُسجّل مبلغ بتاريخ لم يأتِ بعد.");
    const QString tooOld = QStringLiteral("لا يُسجّل مبلغ بتاريخ أقدم من 30 يوماً.");
    const QString unread = QStringLiteral("اكتب التاريخ كاملاً: السنة-الشهر-اليوم.");
    const QString notYours = QStringLiteral("التسجيل بتاريخ سابق من صلاحيات الصيدلي المسؤول.");
    const QList<Case> cases {
        { "owner", QString(), dayOffset(0), {} },
        { "owner", QStringLiteral("2026-03-05"), QStringLiteral("2026-03-05"), {} },
        { "manager", QStringLiteral(" ٢٠٢٦/٣/٥ "), QStringLiteral("2026-03-05"), {} },
        { "owner", QStringLiteral("2026.2.8"), QStringLiteral("2026-02-08"), {} }, // 30 days back
        { "owner", QStringLiteral("2026-02-07"), {}, tooOld },
        { "owner", QStringLiteral("2026-03-11"), {}, ahead },
        { "owner", QStringLiteral("5/3/2026"), {}, unread },
        { "owner", QStringLiteral("2026-02-30"), {}, unread },
        { "assistant", dayOffset(0), dayOffset(0), {} },
        { "assistant", QStringLiteral("2026-03-09"), {}, notYours },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.typed.toStdString());
        signIn(QString::fromLatin1(c.role), QStringList { QStringLiteral("expenses"), QStringLiteral("purchases") });
        const QString before = snapshot();
        if (c.stored.isEmpty()) {
            EXPECT_TRUE(refused(c.message, [&] { ph->expense(QStringLiteral("other"), {}, {}, 100, {}, c.typed); }));
            EXPECT_TRUE(refused(c.message, [&] { ph->payment({}, QStringLiteral("cash"), {}, supplier, 100, c.typed); }));
            EXPECT_EQ(snapshot(), before);
            continue;
        }
        EXPECT_EQ(desk::s(expenseRow(ph->expense(QStringLiteral("other"), {}, {}, 100, {}, c.typed))["spent_on"]), c.stored);
        EXPECT_EQ(desk::s(payment(ph->payment({}, QStringLiteral("cash"), {}, supplier, 100, c.typed))["paid_on"]), c.stored);
    }
}

// The till counts cash only, and what was spent before the period it is recorded in left
// the drawer then: neither it nor its reversal moves this period's drawer.
TEST_F(ReversalTest, TheTillCountsCashOfThePeriodsDaysOnly)
{
    const QString card = ph->expense(QStringLiteral("internet"), {}, {}, 2000, QStringLiteral("card"));
    EXPECT_EQ(desk::s(expenseRow(card)["method"]), QStringLiteral("card"));
    EXPECT_EQ(byMethod(QStringLiteral("card")), -2000);
    EXPECT_EQ(drawer(), 0);
    EXPECT_EQ(cashInTill(), 0);

    const QString earlier = ph->expense(QStringLiteral("rent"), {}, {}, 5000, QStringLiteral("cash"), dayOffset(-3));
    const QString paidEarlier = ph->payment({}, QStringLiteral("cash"), {}, supplier, 7000, dayOffset(-2));
    EXPECT_EQ(cashInTill(), 0);
    EXPECT_EQ(drawer(), 0);
    EXPECT_EQ(desk::n(ph->till().value(QStringLiteral("paidOut"))), 0);
    // They count in their own days' figures.
    EXPECT_EQ(ph->report(7).expenses, 7000);
    ph->reverseExpense(earlier, QStringLiteral("خطأ"));
    ph->reversePayment(paidEarlier, QStringLiteral("خطأ"));
    EXPECT_EQ(cashInTill(), 0);
    EXPECT_EQ(drawer(), 0);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 0);

    // Goods are not a method of payment.
    EXPECT_TRUE(refused(QStringLiteral("مرتجع البضاعة إلى المورد يُسجّل من طبخته، لا كدفعة."),
                        [&] { ph->payment({}, QString::fromLatin1(Pharmacy::kSupplierReturn), {}, supplier, 100); }));
}

} // namespace
} // namespace pharmacy::test
