#include "trade_fixture.h"

#include <cmath>
#include <functional>
#include <limits>

namespace pharmacy::test {
namespace {

// One refusal: who is signed in, what is attempted, the exact sentence shown.
struct Refusal
{
    const char* name;
    const char* message;
    std::function<void(class TradeRefusalTest&)> signIn;
    std::function<void(class TradeRefusalTest&)> action;
};

class TradeRefusalTest : public TradeFixture, public ::testing::WithParamInterface<Refusal>
{
public:
    using TradeFixture::line;
    using TradeFixture::ph;
    using TradeFixture::purchase;
    using TradeFixture::signIn;
    using TradeFixture::signInWith;

    void SetUp() override
    {
        TradeFixture::SetUp();
        it = addItem(); // "Item 1": 1,000 a pack of 10
        addBatch(desk::s(it["id"]), dayOffset(60), 25);
        customer = addCustomer(QStringLiteral("أحمد"), 50000);
        supplier = addSupplier(QStringLiteral("مستودع"));
        // A sale of yesterday on the customer's account, 1,000 still open.
        advance(-24 * 3600);
        oldSale = ph->sell({ line(it, 1) }, customer, QStringLiteral("cash"), 0, 0);
        advance(24 * 3600);
        // A 45,000 debt on the account, recorded from elsewhere.
        db().insert(QStringLiteral("ph_sales"), { { QStringLiteral("customer_id"), customer },
                                                  { QStringLiteral("total"), 44000 },
                                                  { QStringLiteral("paid"), 0 },
                                                  { QStringLiteral("sold_at"), desk::nowUtc() } });
        db().tx([&](desk::Tx& tx) { ph->_customerBalance(tx, customer); });
    }

    void sellOnCredit(qint64 packs, const QString& to)
    {
        ph->sell({ line(it, packs) }, to, QStringLiteral("cash"), 0, 0);
    }
    QString oldLine() { return desk::s(saleLines(oldSale)[0]["id"]); }

    Row it;
    QString customer;
    QString supplier;
    QString oldSale;
};

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();

void asOwner(TradeRefusalTest&) { }
void asAssistant(TradeRefusalTest& t) { t.signIn(QStringLiteral("assistant")); }
std::function<void(TradeRefusalTest&)> with(QStringList permissions)
{
    return [permissions](TradeRefusalTest& t) { t.signInWith(permissions); };
}

TEST_P(TradeRefusalTest, RaisesItsSentenceAndWritesNothing)
{
    const Refusal& r = GetParam();
    r.signIn(*this);
    const QString before = snapshot();
    EXPECT_TRUE(refused(QString::fromUtf8(r.message), [&] { r.action(*this); }));
    EXPECT_EQ(snapshot(), before);
}

const Refusal kRefusals[] = {
    { "EmptyCart", "السلة فارغة.", asOwner,
      [](TradeRefusalTest& t) { t.ph->sell({ TradeRefusalTest::line(t.it, 0) }, {}, QStringLiteral("cash"), std::nullopt, 0); } },
    { "NoLines", "السلة فارغة.", asOwner,
      [](TradeRefusalTest& t) { t.ph->sell({}, {}, QStringLiteral("cash"), std::nullopt, 0); } },
    { "ShortStock", "لا يكفي المخزون من Item 1: المتوفر علبة واحدة و 5 حبات.", asOwner,
      [](TradeRefusalTest& t) { t.ph->sell({ TradeRefusalTest::line(t.it, 2) }, {}, QStringLiteral("cash"), std::nullopt, 0); } },
    // Stock is checked before credit: both faults report the shortage.
    { "ShortStockBeforeCredit", "لا يكفي المخزون من Item 1: المتوفر علبة واحدة و 5 حبات.", asOwner,
      [](TradeRefusalTest& t) { t.sellOnCredit(2, {}); } },
    { "CreditWithoutCustomer", "اختر الزبون لتسجيل الباقي ديناً عليه.", asOwner,
      [](TradeRefusalTest& t) { t.sellOnCredit(1, {}); } },
    { "CreditWithoutPermission", "البيع بالدين يسجله الصيدلي المسؤول.",
      with({ QStringLiteral("discount"), QStringLiteral("returns"), QStringLiteral("till") }),
      [](TradeRefusalTest& t) { t.sellOnCredit(1, t.customer); } },
    // Without the right, choosing a customer would not help: the right is named first.
    { "CreditWithoutPermissionOrCustomer", "البيع بالدين يسجله الصيدلي المسؤول.",
      with({ QStringLiteral("discount"), QStringLiteral("returns"), QStringLiteral("till") }),
      [](TradeRefusalTest& t) { t.sellOnCredit(1, {}); } },
    { "OverCreditLimit", "يتجاوز سقف دين أحمد (50,000 ل.س). عليه الآن 45,000 ل.س: يوافق الصيدلي المسؤول.", asAssistant,
      [](TradeRefusalTest& t) {
          t.ph->sell({ TradeRefusalTest::line(t.it, 1, QStringLiteral("pack"), 6000) }, t.customer, QStringLiteral("cash"), 0, 0);
      } },
    { "ReturnWithoutPermission", "المرتجعات يسجلها الصيدلي المسؤول.",
      with({ QStringLiteral("discount"), QStringLiteral("credit"), QStringLiteral("till") }),
      [](TradeRefusalTest& t) { t.ph->returnItems(t.oldSale, { { t.oldLine(), 1 } }); } },
    { "ReturnOfEarlierDay", "مرتجع فاتورة من يوم سابق يسجّله الصيدلي المسؤول.", asAssistant,
      [](TradeRefusalTest& t) { t.ph->returnItems(t.oldSale, { { t.oldLine(), 1 } }); } },
    { "ReturnOfMissingSale", "لم تعد هذه الفاتورة موجودة.", asOwner,
      [](TradeRefusalTest& t) { t.ph->returnItems(QStringLiteral("no-such-sale"), {}); } },
    { "CustomerPaymentWithoutPermission", "قبض الديون من صلاحيات الصيدلي المسؤول.",
      with({ QStringLiteral("discount"), QStringLiteral("returns"), QStringLiteral("till") }),
      [](TradeRefusalTest& t) { t.ph->payment(t.customer, QStringLiteral("cash"), {}, {}, 100); } },
    { "SupplierPaymentWithoutPermission", "دفعات الموردين من صلاحيات الصيدلي المسؤول.", asAssistant,
      [](TradeRefusalTest& t) { t.ph->payment({}, QStringLiteral("cash"), {}, t.supplier, 100); } },
    { "PaymentOfZero", "اكتب المبلغ.", asOwner,
      [](TradeRefusalTest& t) { t.ph->payment(t.customer, QStringLiteral("cash"), {}, {}, 0); } },
    { "SupplierPaymentNegative", "اكتب المبلغ.", asOwner,
      [](TradeRefusalTest& t) { t.ph->payment({}, QStringLiteral("cash"), {}, t.supplier, -50); } },
    { "ExpenseWithoutPermission", "المصاريف من صلاحيات الصيدلي المسؤول.", asAssistant,
      [](TradeRefusalTest& t) { t.ph->expense(QStringLiteral("نظافة"), {}, {}, 100); } },
    { "ExpenseOfZero", "اكتب المبلغ.", asOwner,
      [](TradeRefusalTest& t) { t.ph->expense(QStringLiteral("نظافة"), {}, {}, 0); } },
    { "PurchaseWithoutPermission", "فواتير الشراء من صلاحيات الصيدلي المسؤول.", asAssistant,
      [](TradeRefusalTest& t) { t.ph->receive({ TradeRefusalTest::purchase(t.it, 1, 100) }, {}, t.supplier, 0, 0); } },
    { "PurchaseWithoutLines", "أضف صنفاً واحداً على الأقل إلى الفاتورة.", asOwner,
      [](TradeRefusalTest& t) { t.ph->receive({ TradeRefusalTest::purchase(t.it, 0, 100, 0) }, {}, t.supplier, 0, 0); } },
    // Unsafe amounts: refused before anything is written.
    { "SaleAtNegativePrice", "سعر Item 1 غير صالح: اكتبه رقماً لا يقل عن صفر.", asOwner,
      [](TradeRefusalTest& t) {
          t.ph->sell({ TradeRefusalTest::line(t.it, 1, QStringLiteral("pack"), -100) }, {}, QStringLiteral("cash"), std::nullopt, 0);
      } },
    { "SaleAtNaNPrice", "سعر Item 1 غير صالح: اكتبه رقماً لا يقل عن صفر.", asOwner,
      [](TradeRefusalTest& t) {
          t.ph->sell({ TradeRefusalTest::line(t.it, 1, QStringLiteral("pack"), kNaN) }, {}, QStringLiteral("cash"), std::nullopt, 0);
      } },
    { "SaleAtInfinitePrice", "سعر Item 1 غير صالح: اكتبه رقماً لا يقل عن صفر.", asOwner,
      [](TradeRefusalTest& t) {
          t.ph->sell({ TradeRefusalTest::line(t.it, 1, QStringLiteral("pack"), kInf) }, {}, QStringLiteral("cash"), std::nullopt, 0);
      } },
    // A NaN paid amount would be stored as NULL and drop out of the customer's debt.
    { "SaleWithNaNPaid", "المبلغ المدفوع غير صالح: اكتبه رقماً.", asOwner,
      [](TradeRefusalTest& t) { t.ph->sell({ TradeRefusalTest::line(t.it, 1) }, t.customer, QStringLiteral("cash"), kNaN, 0); } },
    { "SaleWithNaNDiscount", "الحسم غير صالح: اكتبه رقماً.", asOwner,
      [](TradeRefusalTest& t) { t.ph->sell({ TradeRefusalTest::line(t.it, 1) }, {}, QStringLiteral("cash"), std::nullopt, kNaN); } },
    { "PurchaseAtNegativeCost", "سعر شراء Item 1 غير صالح: اكتبه رقماً لا يقل عن صفر.", asOwner,
      [](TradeRefusalTest& t) { t.ph->receive({ TradeRefusalTest::purchase(t.it, 2, -100) }, {}, t.supplier, 0, 0); } },
    { "PurchaseAtNaNCost", "سعر شراء Item 1 غير صالح: اكتبه رقماً لا يقل عن صفر.", asOwner,
      [](TradeRefusalTest& t) { t.ph->receive({ TradeRefusalTest::purchase(t.it, 2, kNaN) }, {}, t.supplier, 0, 0); } },
    { "PurchaseAtInfiniteSellPrice", "سعر مبيع Item 1 غير صالح: اكتبه رقماً.", asOwner,
      [](TradeRefusalTest& t) {
          t.ph->receive({ TradeRefusalTest::purchase(t.it, 2, 100, 0, {}, {}, kInf) }, {}, t.supplier, 0, 0);
      } },
    { "PurchaseWithNaNPaid", "المبلغ المدفوع غير صالح: اكتبه رقماً.", asOwner,
      [](TradeRefusalTest& t) { t.ph->receive({ TradeRefusalTest::purchase(t.it, 2, 100) }, {}, t.supplier, 0, kNaN); } },
    { "PurchaseWithNaNDiscount", "الحسم غير صالح: اكتبه رقماً.", asOwner,
      [](TradeRefusalTest& t) { t.ph->receive({ TradeRefusalTest::purchase(t.it, 2, 100) }, {}, t.supplier, kNaN, 0); } },
    // One payment lowering both a customer's and a supplier's balance.
    { "PaymentToCustomerAndSupplier", "الدفعة تُسجّل لزبون أو لمورد، لا للاثنين معاً.", asOwner,
      [](TradeRefusalTest& t) { t.ph->payment(t.customer, QStringLiteral("cash"), {}, t.supplier, 100); } },
    { "PaymentToNobody", "اختر الزبون أو المورد لهذه الدفعة.", asOwner,
      [](TradeRefusalTest& t) { t.ph->payment({}, QStringLiteral("cash"), {}, {}, 100); } },
    { "PaymentOfInfinity", "اكتب المبلغ.", asOwner,
      [](TradeRefusalTest& t) { t.ph->payment(t.customer, QStringLiteral("cash"), {}, {}, kInf); } },
    { "PaymentOfNaN", "اكتب المبلغ.", asOwner,
      [](TradeRefusalTest& t) { t.ph->payment(t.customer, QStringLiteral("cash"), {}, {}, kNaN); } },
    { "ExpenseOfInfinity", "اكتب المبلغ.", asOwner,
      [](TradeRefusalTest& t) { t.ph->expense(QStringLiteral("نظافة"), {}, {}, kInf); } },
    { "CloseTillWithoutPermission", "إغلاق الصندوق من صلاحيات الصيدلي المسؤول.",
      with({ QStringLiteral("discount"), QStringLiteral("credit"), QStringLiteral("returns") }),
      [](TradeRefusalTest& t) { t.ph->closeTill(t.ph->till(), {}, 0, 0); } },
};

INSTANTIATE_TEST_SUITE_P(Trade, TradeRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pharmacy::test
