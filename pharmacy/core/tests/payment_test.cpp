#include "trade_fixture.h"

namespace pharmacy::test {
namespace {

class PaymentTest : public TradeFixture
{
};

TEST_F(PaymentTest, CustomerBalanceIsRecomputedFromSalesAndPayments)
{
    const Row it = addItem({ { QStringLiteral("pack_units"), 1 } });
    addBatch(desk::s(it["id"]), {}, 100);
    const QString c = addCustomer(QStringLiteral("أحمد"));
    ph->sell({ line(it, 4) }, c, QStringLiteral("cash"), 1000, 0); // open 3,000
    ph->sell({ line(it, 2) }, c, QStringLiteral("cash"), 0, 0);    // open 2,000

    ph->payment(c, QStringLiteral("cash"), QStringLiteral("دفعة"), {}, 1000);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), c), 4000);
    ph->payment(c, QStringLiteral("card"), {}, {}, 5000);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), c), -1000);

    // A sale from elsewhere paid above its total counts 0, not as credit.
    db().insert(QStringLiteral("ph_sales"), { { QStringLiteral("customer_id"), c },
                                              { QStringLiteral("total"), 500 },
                                              { QStringLiteral("paid"), 900 } });
    ph->payment(c, QStringLiteral("cash"), {}, {}, 1);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_customers"), c), -1001);
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(PaymentTest, PaymentRowCarriesDayMethodCurrencyAndRate)
{
    setRate(13000);
    const QString s = addSupplier(QStringLiteral("مستودع"));
    ph->payment({}, QStringLiteral("bank"), QStringLiteral("حوالة"), s, 2500);
    const Row p = db().one(QStringLiteral("SELECT * FROM ph_payments")).value_or(Row());
    EXPECT_TRUE(p["customer_id"].isNull());
    EXPECT_EQ(desk::s(p["supplier_id"]), s);
    EXPECT_EQ(desk::n(p["amount"]), 2500);
    EXPECT_EQ(desk::s(p["paid_on"]), dayOffset(0));
    EXPECT_EQ(desk::s(p["method"]), QStringLiteral("bank"));
    EXPECT_EQ(desk::s(p["currency"]), QStringLiteral("SYP"));
    EXPECT_EQ(desk::n(p["rate"]), 13000);
    EXPECT_EQ(desk::s(p["note"]), QStringLiteral("حوالة"));
    EXPECT_EQ(desk::s(p["user_id"]), QStringLiteral("u-1"));
    EXPECT_EQ(balanceOf(QStringLiteral("ph_suppliers"), s), -2500);
}

TEST_F(PaymentTest, SupplierBalanceCountsDiscountAndPaid)
{
    const Row it = addItem();
    const QString s = addSupplier(QStringLiteral("مستودع"));
    ph->receive({ purchase(it, 10, 1000) }, {}, s, 500, 2000);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_suppliers"), s), 7500);
    ph->payment({}, QStringLiteral("cash"), {}, s, 7000);
    EXPECT_EQ(balanceOf(QStringLiteral("ph_suppliers"), s), 500);
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(PaymentTest, ExpenseIsCashAndDatedToday)
{
    const QString id = ph->expense(QStringLiteral("كهرباء"), QStringLiteral("فاتورة آذار"), QStringLiteral("الشركة"), 750);
    const Row e = db().find(QStringLiteral("ph_expenses"), id).value_or(Row());
    EXPECT_EQ(desk::s(e["category"]), QStringLiteral("كهرباء"));
    EXPECT_EQ(desk::n(e["amount"]), 750);
    EXPECT_EQ(desk::s(e["spent_on"]), dayOffset(0));
    EXPECT_EQ(desk::s(e["payee"]), QStringLiteral("الشركة"));
    EXPECT_EQ(desk::s(e["method"]), QStringLiteral("cash"));
    EXPECT_EQ(desk::s(e["currency"]), QStringLiteral("SYP"));
    EXPECT_TRUE(e["rate"].isNull());
    EXPECT_EQ(desk::i(e["_dirty"]), 1);
}

TEST_F(PaymentTest, MethodsAndLabels)
{
    const Labels cashOnly { { QStringLiteral("cash"), QStringLiteral("نقداً") } };
    EXPECT_EQ(ph->methods(), cashOnly);
    EXPECT_EQ(ph->methodLabel(QStringLiteral("card")), QStringLiteral("بطاقة"));
    EXPECT_EQ(ph->methodLabel(QStringLiteral("sham_cash")), QStringLiteral("شام كاش"));
    EXPECT_EQ(ph->methodLabel(QStringLiteral("bank")), QStringLiteral("تحويل بنكي"));
    EXPECT_EQ(ph->methodLabel(QStringLiteral("voucher")), QStringLiteral("voucher"));
    EXPECT_EQ(ph->methodLabel(QVariant()), QString());

    session().setAccount({ { QStringLiteral("payment_methods"),
                             QVariantMap { { QStringLiteral("cash"), QStringLiteral("كاش") },
                                           { QStringLiteral("voucher"), QStringLiteral("قسيمة") } } } });
    EXPECT_EQ(ph->methods().size(), 2);
    EXPECT_EQ(ph->methodLabel(QStringLiteral("cash")), QStringLiteral("كاش"));
    EXPECT_EQ(ph->methodLabel(QStringLiteral("voucher")), QStringLiteral("قسيمة"));
    EXPECT_EQ(ph->methodLabel(QStringLiteral("card")), QStringLiteral("بطاقة"));
}

} // namespace
} // namespace pharmacy::test
