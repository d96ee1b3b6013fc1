// Customers' and suppliers' statements: the lines a sale, an invoice, a payment and a
// return make, their running balances, and the statement page that shows them.
#include "pharmacy/ui/screens/people/tests/people_fixture.h"

#include "desk/core/db/reader.h"
#include "desk/core/platform/testing/wait.h"
#include "pharmacy/core/people.h"
#include "pharmacy/ui/screens/people/people_screen.h"
#include "pharmacy/ui/screens/people/statement_screen.h"

#include <QLabel>

using namespace pharmacy;
using namespace pharmacy::people_tests;

// ---- Statements ----

TEST_F(People, SupplierInvoiceShowsChargeThenPaidWithTheirRunningBalances)
{
    const Row s = supplier(QStringLiteral("مستودع الرازي"));
    db().insert("ph_purchases", { { "supplier_id", s["id"] }, { "purchased_on", "2026-03-01" }, { "reference", "F-77" },
                                  { "total", 100 }, { "discount", 10 }, { "paid", 30 } });
    const Statement st = statement(*ph, s, true);
    ASSERT_EQ(st.entries.size(), 2);
    // Newest first: the paid line came second on the same day.
    EXPECT_EQ(st.entries[1].label, QStringLiteral("فاتورة شراء F-77"));
    EXPECT_DOUBLE_EQ(st.entries[1].charge, 90);
    EXPECT_DOUBLE_EQ(st.entries[1].running, 90);
    EXPECT_EQ(st.entries[0].label, QStringLiteral("مدفوع مع الفاتورة"));
    EXPECT_DOUBLE_EQ(st.entries[0].settlement, 30);
    EXPECT_DOUBLE_EQ(st.entries[0].running, 60);
    EXPECT_EQ(st.entries[0].date, QStringLiteral("2026-03-01"));

    // The page shows them so.
    StatementScreen page(ph, s, true);
    page.resize(1000, 600);
    page.show();
    ASSERT_TRUE(waitFor([&] { return page.current().has_value(); }));
    EXPECT_EQ(texts(page.list()),
              (QList<QStringList> { { "2026/03/01", QStringLiteral("مدفوع مع الفاتورة"), "—", money(30), money(60) },
                                    { "2026/03/01", QStringLiteral("فاتورة شراء F-77"), money(90), "—", money(60 + 30) } }));
    EXPECT_EQ(page.title(), QStringLiteral("مستودع الرازي"));
    EXPECT_EQ(page.subtitle(), QStringLiteral("مورد"));
}

TEST_F(People, CustomerSaleShowsChargeAndSettlementOnOneLine)
{
    const Row c = customer(QStringLiteral("أبو سليم"), 0, { { "phone", "0933 111 222" } });
    db().insert("ph_sales", { { "customer_id", c["id"] }, { "number", 400017 }, { "sold_at", "2026-03-02 09:30:00" },
                              { "total", 50 }, { "returned", 20 }, { "paid", 10 } });
    // A payment without a note reads "دفعة" and the method's label, nothing after it.
    db().insert("ph_payments", { { "customer_id", c["id"] }, { "paid_on", "2026-03-05" }, { "method", "card" },
                                 { "amount", 5 }, { "note", "" } });
    const Statement st = statement(*ph, c, false);
    ASSERT_EQ(st.entries.size(), 2);
    EXPECT_EQ(st.entries[1].label, QStringLiteral("فاتورة بيع رقم 400017"));
    EXPECT_DOUBLE_EQ(st.entries[1].charge, 30);
    EXPECT_DOUBLE_EQ(st.entries[1].settlement, 10);
    EXPECT_DOUBLE_EQ(st.entries[1].running, 20);
    EXPECT_EQ(st.entries[0].label, QStringLiteral("دفعة بطاقة"));
    EXPECT_DOUBLE_EQ(st.entries[0].running, 15);

    StatementScreen page(ph, c, false);
    page.show();
    ASSERT_TRUE(waitFor([&] { return page.current().has_value(); }));
    EXPECT_EQ(page.subtitle(), QStringLiteral("0933 111 222 · زبون"));
    EXPECT_EQ(texts(page.list())[1], (QStringList { desk::dateFmt(desk::parseUtc("2026-03-02 09:30:00")),
                                                    QStringLiteral("فاتورة بيع رقم 400017"), money(30), money(10), money(20) }));
    EXPECT_EQ(page.findChild<desk::StatCard*>("countCard")->value(), "2");
}

TEST_F(People, TheStatementReadOnTheStoresWorkerIsTheOneReadHere)
{
    const Row c = customer(QStringLiteral("أبو سليم"), 0);
    const Row s = supplier(QStringLiteral("مستودع الشام"));
    for (int k = 0; k < 6; ++k) {
        db().insert("ph_sales", { { "customer_id", c["id"] }, { "number", 400000 + k },
                                  { "sold_at", QStringLiteral("2026-03-0%1 1%1:30:00").arg(k + 1) },
                                  { "total", 100 * (k + 1) }, { "returned", k == 2 ? 50 : 0 }, { "paid", 10 * k } });
        db().insert("ph_payments", { { "customer_id", c["id"] }, { "paid_on", QStringLiteral("2026-03-0%1").arg(k + 2) },
                                     { "method", k % 2 ? "card" : "other_code" }, { "amount", 7.5 * k }, { "note", "ن" } });
        db().insert("ph_purchases", { { "supplier_id", s["id"] }, { "purchased_on", QStringLiteral("2026-02-1%1").arg(k) },
                                      { "reference", QStringLiteral("F-%1").arg(k) }, { "total", 1000 }, { "discount", k },
                                      { "paid", k % 2 ? 200 : 0 } });
    }
    for (const bool suppliers : { false, true }) {
        SCOPED_TRACE(suppliers);
        const Row& person = suppliers ? s : c;
        const Statement here = statement(*ph, person, suppliers);
        const StatementRequest request = statementRequest(*ph, person, suppliers);
        const Statement there = desk::testing::wait(
            db().reader().read([request](desk::LocalDb& r) { return statement(r, request); }));
        EXPECT_EQ(there.person, here.person);
        ASSERT_EQ(there.entries.size(), here.entries.size());
        EXPECT_GE(here.entries.size(), 6);
        for (qsizetype k = 0; k < here.entries.size(); ++k) {
            EXPECT_EQ(there.entries[k].date, here.entries[k].date);
            EXPECT_EQ(there.entries[k].label, here.entries[k].label);
            EXPECT_EQ(there.entries[k].charge, here.entries[k].charge);
            EXPECT_EQ(there.entries[k].settlement, here.entries[k].settlement);
            EXPECT_EQ(there.entries[k].running, here.entries[k].running);
        }
    }
}

TEST_F(People, AReturnRefundedInCashLeavesTheRunningBalanceAtTheStoredBalance)
{
    // A sale paid in full, then partly returned: the customer got the money back, so
    // the statement must not show a credit the pharmacy does not keep.
    const Row c = customer(QStringLiteral("رنا"));
    const Row item = stockedItem(1000);
    const QString saleId = ph->sell({ { .item = item, .unit = "pack", .qty = 5, .price = 1000 } }, c["id"].toString(),
                                    "cash", std::nullopt, 0);
    const QString lineId = ph->saleLines(saleId)[0]["id"].toString();
    ph->returnItems(saleId, { { lineId, 2 } });
    // And a credit sale of 3 with 1,000 paid, then a payment of 500.
    ph->sell({ { .item = item, .unit = "pack", .qty = 3, .price = 1000 } }, c["id"].toString(), "cash", 1000.0, 0);
    ph->payment(c["id"].toString(), "cash", QString(), QString(), 500);

    const double balance = desk::n(db().find("ph_customers", c["id"].toString())->value("balance"));
    EXPECT_DOUBLE_EQ(balance, 1500);
    const Statement st = statement(*ph, c, false);
    ASSERT_EQ(st.entries.size(), 3);
    EXPECT_DOUBLE_EQ(st.entries.first().running, balance);
    // The returned sale: it charges 3,000 and settles 3,000 of the 5,000 paid.
    const StatementEntry& returned = st.entries.last();
    EXPECT_DOUBLE_EQ(returned.charge, 3000);
    EXPECT_DOUBLE_EQ(returned.settlement, 3000);
    EXPECT_DOUBLE_EQ(returned.running, 0);
}

TEST_F(People, ACustomerInCreditReadsSoInTheListAndOnTheCard)
{
    const Row c = customer(QStringLiteral("وفاء"), -1000, { { "credit_limit", 20000 } });
    PeopleScreen list(ph, false);
    list.resize(1000, 600);
    list.show();
    ASSERT_TRUE(waitFor([&] { return list.list() && list.list()->rowCount() == 1; }));
    const desk::Cell cell = list.list()->rows()[0][2];
    EXPECT_EQ(cell.text, QStringLiteral("له رصيد ") + money(1000));
    EXPECT_EQ(cell.color, desk::color::success);

    StatementScreen page(ph, c, false);
    page.show();
    ASSERT_TRUE(waitFor([&] { return page.current().has_value(); }));
    auto* owed = page.findChild<desk::StatCard*>("owedCard");
    ASSERT_NE(owed, nullptr);
    EXPECT_EQ(owed->value(), money(0));
    QStringList labels;
    for (const QLabel* l : owed->findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("له رصيد ") + money(1000))) << labels.join('|').toStdString();
    auto* limit = page.findChild<desk::StatCard*>("limitCard");
    EXPECT_TRUE(limit->isVisibleTo(&page));
    EXPECT_EQ(limit->value(), money(20000));
    EXPECT_EQ(texts(page.list()), QList<QStringList> {});
    EXPECT_TRUE(page.list()->showingEmpty());
}
