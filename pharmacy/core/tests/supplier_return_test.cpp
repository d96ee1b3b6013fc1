// Goods given back to a supplier: out of the batch through the ledger, the supplier's
// balance lowered by their cost through a payment of their own kind, the till untouched,
// and every refusal leaving the books as they were.
#include "trade_fixture.h"

namespace pharmacy::test {
namespace {

class SupplierReturn : public TradeFixture
{
protected:
    void SetUp() override
    {
        TradeFixture::SetUp();
        it = addItem(); // 10 units per pack
        itemId = desk::s(it["id"]);
        supplier = addSupplier(QStringLiteral("مستودع الرازي"));
        // 10 paid packs at 1,000 and 2 free: 120 units at 10,000 / 120 each; 10,000 owed.
        purchaseId = ph->receive({ purchase(it, 10, 1000, 2, QStringLiteral("L-5"), dayOffset(400)) }, QStringLiteral("F-1"),
                                 supplier, 0, 0);
        batchId = desk::s(db().one(QStringLiteral("SELECT batch_id FROM ph_purchase_lines WHERE purchase_id = ?"), { purchaseId })
                              ->value(QStringLiteral("batch_id")));
    }

    Rows returnPayments()
    {
        return db().q(QStringLiteral("SELECT * FROM ph_payments WHERE method = 'supplier_return' ORDER BY rowid"));
    }

    Row it;
    QString itemId;
    QString supplier;
    QString purchaseId;
    QString batchId;
};

TEST_F(SupplierReturn, UnitsLeaveTheBatchAndTheirCostComesOffTheBalance)
{
    ASSERT_DOUBLE_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 10000);
    EXPECT_EQ(ph->batchSupplier(batchId), supplier);
    const QVariantMap tillBefore = ph->till();

    const QString paymentId = ph->returnToSupplier(batchId, 24, supplier, QStringLiteral("damaged"));

    EXPECT_EQ(qtyOf(batchId), 96);
    EXPECT_EQ(stockOf(itemId), 96);
    EXPECT_EQ(ph->sellable(itemId), 96);
    EXPECT_EQ(moved(batchId, QStringLiteral("supplier_return")), -24);
    const Row move = *db().one(QStringLiteral("SELECT * FROM ph_movements WHERE type = 'supplier_return'"));
    EXPECT_DOUBLE_EQ(desk::n(move["unit_cost"]), 10000.0 / 120);
    EXPECT_EQ(desk::s(move["source_type"]), QStringLiteral("App\\Models\\Pharmacy\\Payment"));
    EXPECT_EQ(desk::s(move["source_id"]), paymentId);
    EXPECT_EQ(desk::s(move["note"]), QStringLiteral("تالفة"));
    EXPECT_EQ(desk::s(move["user_id"]), QStringLiteral("u-1"));
    EXPECT_EQ(desk::i(move["_dirty"]), 1);

    // 24 units at 10,000 / 120: 2,000 off the 10,000 owed.
    const Rows payments = returnPayments();
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(desk::s(payments[0]["id"]), paymentId);
    EXPECT_EQ(desk::s(payments[0]["supplier_id"]), supplier);
    EXPECT_TRUE(payments[0]["customer_id"].isNull());
    EXPECT_DOUBLE_EQ(desk::n(payments[0]["amount"]), 2000);
    EXPECT_EQ(desk::s(payments[0]["paid_on"]), dayOffset(0));
    EXPECT_EQ(desk::s(payments[0]["note"]), QStringLiteral("Item 1 طبخة L-5 · علبتان و 4 حبات (تالفة)"));
    EXPECT_EQ(ph->methodLabel(payments[0]["method"]), QStringLiteral("مرتجع للمورد"));
    EXPECT_DOUBLE_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 8000);

    // The invoice itself is never rewritten, and no money left the till.
    EXPECT_DOUBLE_EQ(desk::n(db().find(QStringLiteral("ph_purchases"), purchaseId)->value(QStringLiteral("total"))), 10000);
    const QVariantMap tillAfter = ph->till();
    EXPECT_EQ(tillAfter.value(QStringLiteral("byMethod")), tillBefore.value(QStringLiteral("byMethod")));
    EXPECT_DOUBLE_EQ(Pharmacy::expectedCash(tillAfter), Pharmacy::expectedCash(tillBefore));
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_TRUE(documentsConsistent());

    // The rest of the batch can go back too, and then nothing more.
    ph->returnToSupplier(batchId, 96, supplier, QStringLiteral("expired"));
    EXPECT_EQ(qtyOf(batchId), 0);
    EXPECT_EQ(returnPayments().size(), 2);
    EXPECT_DOUBLE_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 0);
    EXPECT_TRUE(refused(QStringLiteral("هذه الطبخة فارغة: لا شيء فيها يُرجع."),
                        [&] { ph->returnToSupplier(batchId, 1, supplier, QStringLiteral("expired")); }));
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(SupplierReturn, AnExpiredBatchGoesBackToAnotherSupplierOfItsOwnCost)
{
    // Opening stock that no invoice brought, expired: it may still go back to a supplier.
    const QString old = addBatch(itemId, dayOffset(-5), 30, 40, QStringLiteral("OLD"));
    const QString other = addSupplier(QStringLiteral("مستودع ابن سينا"));
    EXPECT_TRUE(ph->batchSupplier(old).isEmpty());
    ph->returnToSupplier(old, 30, other, QStringLiteral("expired"));
    EXPECT_EQ(qtyOf(old), 0);
    EXPECT_DOUBLE_EQ(balanceOf(QStringLiteral("ph_suppliers"), other), -1200); // owed back to the pharmacy
    EXPECT_DOUBLE_EQ(balanceOf(QStringLiteral("ph_suppliers"), supplier), 10000);
    EXPECT_EQ(qtyOf(batchId), 120);
    EXPECT_TRUE(ledgerConsistent());
    EXPECT_TRUE(documentsConsistent());
}

TEST_F(SupplierReturn, TakesWhatTheBatchHoldsNowNotWhatTheScreenRead)
{
    // Sold since the page read 120: 115 left, so 116 cannot go back.
    ph->sell({ line(it, 5, QStringLiteral("unit")) }, {}, QStringLiteral("cash"), std::nullopt, 0);
    EXPECT_TRUE(refused(QStringLiteral("لا تحوي هذه الطبخة إلا 11 علبة و 5 حبات: لا يُرجع منها أكثر من ذلك."),
                        [&] { ph->returnToSupplier(batchId, 116, supplier, QStringLiteral("wrong")); }));
    ph->returnToSupplier(batchId, 115, supplier, QStringLiteral("wrong"));
    EXPECT_EQ(qtyOf(batchId), 0);
    EXPECT_TRUE(ledgerConsistent());
}

TEST_F(SupplierReturn, EveryRefusalLeavesTheBooksAsTheyWere)
{
    const QString gone = addSupplier(QStringLiteral("مورد محذوف"));
    db().exec(QStringLiteral("UPDATE ph_suppliers SET deleted_at = '2026-01-01 00:00:00' WHERE id = ?"), { gone });
    const struct
    {
        const char* name;
        QString batch;
        qint64 units;
        QString supplier;
        QString reason;
        QString message;
    } cases[] = {
        { "no units", batchId, 0, supplier, "expired", "اكتب الكمية التي تُرجع إلى المورد." },
        { "negative units", batchId, -5, supplier, "expired", "اكتب الكمية التي تُرجع إلى المورد." },
        { "more than held", batchId, 121, supplier, "expired", "لا تحوي هذه الطبخة إلا 12 علبة: لا يُرجع منها أكثر من ذلك." },
        { "no reason", batchId, 5, supplier, "", "اختر سبب الإرجاع." },
        { "unknown reason", batchId, 5, supplier, "lost", "اختر سبب الإرجاع." },
        { "no supplier", batchId, 5, "", "expired", "اختر المورد الذي تُرجع إليه البضاعة." },
        { "unknown supplier", batchId, 5, "nobody", "expired", "هذا المورد لم يعد موجوداً." },
        { "deleted supplier", batchId, 5, gone, "expired", "هذا المورد لم يعد موجوداً." },
        { "unknown batch", "nothing", 5, supplier, "expired", "هذه الطبخة لم تعد موجودة." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = snapshot();
        EXPECT_TRUE(refused(c.message, [&] { ph->returnToSupplier(c.batch, c.units, c.supplier, c.reason); }));
        EXPECT_EQ(snapshot(), before);
    }
}

} // namespace
} // namespace pharmacy::test
