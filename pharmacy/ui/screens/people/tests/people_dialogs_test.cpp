// The person editor and the payment dialog, driven as a pharmacist would with keys and
// clicks: what they refuse, what they store, who sees what.
#include "pharmacy/ui/screens/people/tests/people_fixture.h"

#include "pharmacy/core/people.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/screens/people/edit_person.h"
#include "pharmacy/ui/screens/people/payment_dialog.h"
#include "pharmacy/ui/screens/people/statement_screen.h"

#include <QLabel>
#include <QPlainTextEdit>

using namespace pharmacy;
using namespace pharmacy::people_tests;
using desk::Chip;
using pharmacy::testing::rowCount;
using pharmacy::testing::rowsOf;

// ---- Person editor ----

TEST_F(People, AnEmptyNameIsRefusedAndNothingIsWritten)
{
    auto task = editPerson(host.get(), ph, false);
    FormDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("زبون جديد"));
    desk::Field* name = field(d, "personName");
    ASSERT_TRUE(waitFor([&] { return name->lineEdit()->hasFocus(); }));
    typeText(name->lineEdit(), "   ");
    saveWithKeys(d);
    ASSERT_TRUE(waitFor([&] { return !d->error().isEmpty(); }));
    EXPECT_EQ(d->error(), QStringLiteral("اكتب الاسم."));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(rowCount(db(), "ph_customers"), 0);

    // A name, a phone typed in Arabic-Indic digits and notes: stored trimmed, digits Latin, owing nothing.
    typeText(name->lineEdit(), QStringLiteral("أم خالد  "));
    typeText(field(d, "personPhone")->lineEdit(), QStringLiteral(" ٠٩٤٤ ١٢٣ ٤٥٦ "));
    typeText(field(d, "personNotes")->textEdit(), QStringLiteral("جارة الصيدلية"));
    saveWithKeys(d);
    EXPECT_EQ(answerOf(std::move(task)), true);
    const Rows rows = rowsOf(db(), "ph_customers");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["name"].toString(), QStringLiteral("أم خالد"));
    EXPECT_EQ(rows[0]["phone"].toString(), QStringLiteral("0944 123 456"));
    EXPECT_EQ(rows[0]["notes"].toString(), QStringLiteral("جارة الصيدلية"));
    EXPECT_EQ(desk::n(rows[0]["balance"]), 0);
    EXPECT_TRUE(rows[0]["credit_limit"].isNull());
}

TEST_F(People, OnlyOwnerAndManagerSeeTheCreditLimitField)
{
    struct Case
    {
        const char* role;
        bool suppliers;
        bool shown;
    };
    const Case cases[] = {
        { "owner", false, true },
        { "manager", false, true },
        { "assistant", false, false },
        { "owner", true, false }, // suppliers have no credit limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.suppliers ? " supplier" : " customer"));
        start(QString::fromLatin1(c.role), QStringList { "credit", "purchases" });
        auto task = editPerson(host.get(), ph, c.suppliers);
        FormDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        desk::Field* limit = field(d, "personCreditLimit");
        EXPECT_EQ(limit != nullptr, c.shown);
        if (limit) {
            EXPECT_EQ(limit->labelWidget()->text(), QStringLiteral("سقف الدين (اختياري)"));
            EXPECT_EQ(limit->lineEdit()->text(), QString());
        }
        d->reject();
        EXPECT_EQ(answerOf(std::move(task)), false);
    }
}

TEST_F(People, EditingKeepsTheStoredCreditLimitUnlessOwnerOrManagerTypesOne)
{
    // An assistant renames the customer: the limit the owner set stays.
    start("assistant", QStringList { "credit" });
    const Row c = customer(QStringLiteral("سمير"), 0, { { "credit_limit", 50000.4 } });
    auto task = editPerson(host.get(), ph, false, c);
    FormDialog* d = dialog();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("تعديل سمير"));
    EXPECT_EQ(field(d, "personCreditLimit"), nullptr);
    field(d, "personName")->lineEdit()->selectAll();
    typeText(field(d, "personName")->lineEdit(), QStringLiteral("سمير الأحمد"));
    saveWithKeys(d);
    ASSERT_EQ(answerOf(std::move(task)), true);
    Row stored = *db().find("ph_customers", c["id"].toString());
    EXPECT_EQ(stored["name"].toString(), QStringLiteral("سمير الأحمد"));
    EXPECT_DOUBLE_EQ(desk::n(stored["credit_limit"]), 50000.4);

    // The owner sees it rounded to a whole amount; emptying it changes nothing, a new figure is stored.
    start("owner");
    const Row c2 = customer(QStringLiteral("سمير"), 0, { { "credit_limit", 50000.4 } });
    auto first = editPerson(host.get(), ph, false, c2);
    d = dialog();
    desk::Field* limit = field(d, "personCreditLimit");
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->lineEdit()->text(), QStringLiteral("50000"));
    limit->lineEdit()->clear();
    saveWithKeys(d);
    ASSERT_EQ(answerOf(std::move(first)), true);
    EXPECT_DOUBLE_EQ(desk::n(db().find("ph_customers", c2["id"].toString())->value("credit_limit")), 50000.4);

    auto second = editPerson(host.get(), ph, false, *db().find("ph_customers", c2["id"].toString()));
    d = dialog();
    limit = field(d, "personCreditLimit");
    limit->lineEdit()->selectAll();
    typeText(limit->lineEdit(), QStringLiteral("٧٥٠٠٠"));
    saveWithKeys(d);
    ASSERT_EQ(answerOf(std::move(second)), true);
    EXPECT_DOUBLE_EQ(desk::n(db().find("ph_customers", c2["id"].toString())->value("credit_limit")), 75000);
}

// ---- Payments ----

TEST_F(People, PaymentDialogPrefillsTheDebtOffersTheMethodsAndShowsRefusals)
{
    const Row none = customer(QStringLiteral("بلا دين"));
    auto empty = paymentDialog(host.get(), ph, none, false);
    FormDialog* d = dialog();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("قبض دفعة من بلا دين"));
    EXPECT_EQ(field(d, "paymentAmount")->lineEdit()->text(), QString());
    // Methods in the account's order, cash chosen.
    QStringList chips;
    for (Chip* chip : d->findChildren<Chip*>())
        chips << chip->text() + (chip->isChecked() ? "*" : "");
    EXPECT_EQ(chips, (QStringList { QStringLiteral("شام كاش"), QStringLiteral("نقداً*"), QStringLiteral("بطاقة") }));
    saveWithKeys(d);
    ASSERT_TRUE(waitFor([&] { return !d->error().isEmpty(); }));
    EXPECT_EQ(d->error(), QStringLiteral("اكتب المبلغ."));
    EXPECT_EQ(rowCount(db(), "ph_payments"), 0);
    d->reject();
    EXPECT_EQ(answerOf(std::move(empty)), false);

    const Row owing = customer(QStringLiteral("مدين"), 4250);
    auto task = paymentDialog(host.get(), ph, owing, false);
    d = dialog();
    EXPECT_EQ(field(d, "paymentAmount")->lineEdit()->text(), QStringLiteral("4250"));
    QTest::mouseClick(d->findChild<Chip*>("method_card"), Qt::LeftButton);
    field(d, "paymentAmount")->lineEdit()->selectAll();
    typeText(field(d, "paymentAmount")->lineEdit(), "1500");
    typeText(field(d, "paymentNote")->lineEdit(), QStringLiteral("  دفعة أولى "));
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    ASSERT_EQ(answerOf(std::move(task)), true);
    const Rows pays = rowsOf(db(), "ph_payments");
    ASSERT_EQ(pays.size(), 1);
    EXPECT_EQ(pays[0]["customer_id"].toString(), owing["id"].toString());
    EXPECT_TRUE(pays[0]["supplier_id"].isNull());
    EXPECT_EQ(pays[0]["method"].toString(), "card");
    EXPECT_EQ(pays[0]["note"].toString(), QStringLiteral("دفعة أولى"));
    EXPECT_DOUBLE_EQ(desk::n(pays[0]["amount"]), 1500);
    EXPECT_EQ(statement(*ph, owing, false).entries[0].label, QStringLiteral("دفعة بطاقة دفعة أولى"));
}

TEST_F(People, ThePaymentButtonNeedsItsPermission)
{
    struct Case
    {
        const char* name;
        QStringList permissions;
        bool suppliers;
        bool shown;
    };
    const Case cases[] = {
        { "customer without credit", { "discount" }, false, false },
        { "customer with credit", { "credit" }, false, true },
        { "supplier with credit only", { "credit" }, true, false },
        { "supplier with purchases", { "purchases" }, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("assistant", c.permissions);
        const Row person = c.suppliers ? supplier("S") : customer("C");
        StatementScreen page(ph, person, c.suppliers);
        EXPECT_EQ(page.payButton() != nullptr, c.shown);
        EXPECT_NE(page.editButton(), nullptr);
    }
}
