// Every guarded operation of the pharmacy, in one table: an assistant who holds
// every permission but its own is refused with its sentence and nothing is
// written; the same assistant given that permission back gets it done.
#include "trade_fixture.h"

#include <functional>

namespace pharmacy::test {
namespace {

struct Guarded
{
    const char* name;
    QStringList needs; // any one of them lets the operation through
    const char* message;
    std::function<void(class PermissionTest&)> action;
};

class PermissionTest : public TradeFixture, public ::testing::WithParamInterface<Guarded>
{
public:
    using TradeFixture::batch;
    using TradeFixture::item;
    using TradeFixture::line;
    using TradeFixture::ph;
    using TradeFixture::purchase;
    using TradeFixture::saleLines;

    void SetUp() override
    {
        TradeFixture::SetUp();
        it = addItem();
        batchId = addBatch(desk::s(it["id"]), dayOffset(90), 200);
        customer = addCustomer(QStringLiteral("أبو سامر"));
        supplier = addSupplier(QStringLiteral("مستودع الرازي"));
        sale = ph->sell({ line(it, 2) }, customer, QStringLiteral("cash"), 0, 0); // today, on credit
        // Entries to put right.
        customerPayment = ph->payment(customer, QStringLiteral("cash"), {}, {}, 500);
        supplierPayment = ph->payment({}, QStringLiteral("cash"), {}, supplier, 400);
        expenseId = ph->expense(QStringLiteral("other"), {}, {}, 300);
        for (const char* name : { "Panadol", "Brufen", "Zyrtec" })
            drugs << addDrug({ { QStringLiteral("name"), QString::fromLatin1(name) }, { QStringLiteral("pack_units"), 10 } });
    }
    // A drug of the catalogue not taken yet (each call takes the next one).
    Row nextDrug() { return drugs.value(drugsTaken++); }

    // An assistant with every permission except those named.
    void holdAllBut(const QStringList& missing)
    {
        QStringList held = desk::permissionKeys();
        for (const QString& p : missing)
            held.removeAll(p);
        signInWith(held);
    }

    Row it;
    QString batchId;
    QString customer;
    QString supplier;
    QString sale;
    QString customerPayment;
    QString supplierPayment;
    QString expenseId;
    QList<Row> drugs;
    int drugsTaken = 0;
};

TEST_P(PermissionTest, RefusedWithoutItsPermissionAndWrittenWithIt)
{
    const Guarded& g = GetParam();
    holdAllBut(g.needs);
    for (const QString& key : g.needs)
        ASSERT_FALSE(session().can(key));
    const QString before = snapshot();
    EXPECT_TRUE(refused(QString::fromUtf8(g.message), [&] { g.action(*this); }));
    EXPECT_EQ(snapshot(), before) << "a refusal wrote something";

    // Any one of its permissions is enough.
    for (const QString& key : g.needs) {
        SCOPED_TRACE(key.toStdString());
        QStringList others = g.needs;
        others.removeAll(key);
        holdAllBut(others);
        const QString held = snapshot();
        EXPECT_NO_THROW(g.action(*this));
        EXPECT_NE(snapshot(), held) << "allowed, but nothing was written";
        EXPECT_TRUE(ledgerConsistent());
        EXPECT_TRUE(documentsConsistent());
    }
}

const Guarded kGuarded[] = {
    { "NewItem", { "items" }, "إضافة الأصناف وتعديلها من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->saveItem({ { "name", "Brufen" }, { "pack_units", 20 } }); } },
    { "EditItem", { "items" }, "إضافة الأصناف وتعديلها من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->saveItem({ { "sell_price", 1500 } }, desk::s(t.it["id"])); } },
    { "ItemFromCatalogue", { "items", "purchases" }, "إضافة الأصناف من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->itemFromDrug(t.nextDrug()); } },
    { "PriceOfAnItemFromTheCatalogue", { "items", "purchases" }, "إضافة الأصناف من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) {
          static int price = 1700;
          t.ph->priceItemFromDrug(desk::s(t.it["id"]), price += 100, 900);
      } },
    { "AddStock", { "stock" }, "إدخال المخزون من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->addStock(t.it, "B-2", dayOffset(200), 50, 400); } },
    { "Count", { "stock" }, "الجرد من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->count(t.item(desk::s(t.it["id"])), 150); } },
    { "WriteOff", { "stock" }, "الإتلاف من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->writeOff(t.batch(t.batchId)); } },
    { "SaleOnCredit", { "credit" }, "البيع بالدين يسجله الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->sell({ PermissionTest::line(t.it, 1) }, t.customer, "cash", 0, 0); } },
    { "SaleWithDiscount", { "discount" }, "الحسم يعطيه الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->sell({ PermissionTest::line(t.it, 1) }, {}, "cash", std::nullopt, 50); } },
    { "Return", { "returns" }, "المرتجعات يسجلها الصيدلي المسؤول.",
      [](PermissionTest& t) {
          t.ph->returnItems(t.sale, { { desk::s(t.saleLines(t.sale)[0]["id"]), 3 } });
      } },
    { "ReturnInSaleUnits", { "returns" }, "المرتجعات يسجلها الصيدلي المسؤول.",
      [](PermissionTest& t) {
          t.ph->returnSaleUnits(t.sale, { { desk::s(t.saleLines(t.sale)[0]["id"]), { "unit", 3 } } });
      } },
    { "Purchase", { "purchases" }, "فواتير الشراء من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->receive({ PermissionTest::purchase(t.it, 2, 600) }, "F-9", t.supplier, 0, 0); } },
    { "ReturnToSupplier", { "purchases" }, "إرجاع البضاعة إلى الموردين من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->returnToSupplier(t.batchId, 5, t.supplier, "expired"); } },
    { "SwitchItemOff", { "items" }, "إيقاف الأصناف وإعادتها من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) {
          const QString id = desk::s(t.it["id"]);
          t.ph->setItemActive(id, !desk::b(t.item(id)["is_active"]));
      } },
    { "CustomerPayment", { "credit" }, "قبض الديون من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->payment(t.customer, "cash", {}, {}, 500); } },
    { "SupplierPayment", { "purchases" }, "دفعات الموردين من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->payment({}, "cash", {}, t.supplier, 500); } },
    { "Expense", { "expenses" }, "المصاريف من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->expense("نظافة", {}, {}, 300); } },
    { "ReverseCustomerPayment", { "credit" }, "إلغاء دفعات الزبائن من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->reversePayment(t.customerPayment, "خطأ"); } },
    { "ReverseSupplierPayment", { "purchases" }, "إلغاء دفعات الموردين من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->reversePayment(t.supplierPayment, "خطأ"); } },
    { "ReverseExpense", { "expenses" }, "إلغاء المصاريف من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->reverseExpense(t.expenseId, "خطأ"); } },
    { "CloseTill", { "till" }, "إغلاق الصندوق من صلاحيات الصيدلي المسؤول.",
      [](PermissionTest& t) { t.ph->closeTill(t.ph->till(), {}, 0, 0); } },
};

INSTANTIATE_TEST_SUITE_P(Pharmacy, PermissionTest, ::testing::ValuesIn(kGuarded),
                         [](const ::testing::TestParamInfo<Guarded>& info) { return std::string(info.param.name); });

// A cashier who may give discounts gives at most a tenth of the sum; the pharmacist more.
TEST_F(PermissionTest, ACashiersDiscountStopsAtATenth)
{
    signIn(QStringLiteral("assistant")); // the default set holds "discount"
    const QString before = snapshot();
    EXPECT_TRUE(refused(QStringLiteral("الحسم أكبر من 10%: يعطيه الصيدلي المسؤول."),
                        [&] { ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 100.1); }));
    EXPECT_EQ(snapshot(), before);
    EXPECT_NO_THROW(ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 100));
    signIn(QStringLiteral("manager"));
    EXPECT_NO_THROW(ph->sell({ line(it, 1) }, {}, QStringLiteral("cash"), std::nullopt, 600));
}

} // namespace
} // namespace pharmacy::test
