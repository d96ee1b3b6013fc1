// Money on a person's account put right and on paper: each kind's own words on the
// statement, a cancelled payment beside its reversal, cancelling one from its line, the
// printed statement and payment receipt, a supplier paid on an earlier day, and the
// warning before a second person of the same name.
#include "desk/core/db/local_db.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/print/tests/pdf_reading.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/stat_card.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/screens/people/edit_person.h"
#include "pharmacy/ui/screens/people/payment_dialog.h"
#include "pharmacy/ui/screens/people/payment_entry_dialog.h"
#include "pharmacy/ui/screens/people/people_docs.h"
#include "pharmacy/ui/screens/people/statement_screen.h"
#include "pharmacy/ui/screens/people/tests/people_fixture.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace pharmacy;
using desk::FormDialog;
using desk::Row;
using desk::Rows;
using pharmacy::people_tests::answerOf;
using pharmacy::people_tests::clickRow;
using pharmacy::people_tests::money;
using namespace pharmacy::testing;

namespace {

class PeopleMoney : public pharmacy::testing::NoonTest
{
protected:
    void SetUp() override
    {
        NoonTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(1100, 760);
        host->show();
    }
    void TearDown() override
    {
        host.reset();
        NoonTest::TearDown();
    }

    desk::LocalDb& db() { return fx->db(); }

    Row customer(const QString& name, const QString& phone = {})
    {
        const QString id = db().insert("ph_customers", { { "name", name }, { "phone", phone }, { "balance", 0 } });
        return *db().find("ph_customers", id);
    }
    Row supplier(const QString& name)
    {
        const QString id = db().insert("ph_suppliers", { { "name", name }, { "balance", 0 } });
        return *db().find("ph_suppliers", id);
    }
    // A sale of `total` left on the customer's account on `day`.
    void creditSale(const Row& c, double total, const QString& soldAt, qint64 number)
    {
        db().insert("ph_sales", { { "customer_id", c["id"] }, { "number", number }, { "sold_at", soldAt },
                                  { "total", total }, { "paid", 0 }, { "returned", 0 } });
        db().tx([&](desk::Tx& tx) { ph->_customerBalance(tx, desk::s(c["id"])); });
    }
    Row fresh(const QString& table, const Row& r) { return *db().find(table, desk::s(r["id"])); }

    std::unique_ptr<StatementScreen> statementOf(const Row& person, bool suppliers)
    {
        auto page = std::make_unique<StatementScreen>(ph, person, suppliers, host.get());
        page->resize(1000, 600);
        page->show();
        EXPECT_TRUE(eventually([&] { return page->current().has_value(); }));
        return page;
    }
    // Waits for the statement to hold `n` lines.
    bool lines(StatementScreen& page, int n)
    {
        return eventually([&] { return page.current() && page.current()->entries.size() == n; });
    }
    static int rowOf(const Statement& st, const QString& paymentId)
    {
        for (int k = 0; k < st.entries.size(); ++k)
            if (st.entries[k].paymentId == paymentId)
                return k;
        return -1;
    }
    // The visible dialog of that class (and object name) inside `in`, once there is one.
    template <class T>
    T* shown(QWidget* in, const QString& name = {})
    {
        T* found = nullptr;
        eventually([&] {
            for (T* d : in->findChildren<T*>())
                if (d->isVisible() && (name.isEmpty() || d->objectName() == name))
                    found = d;
            return found != nullptr;
        });
        return found;
    }
    QString toastText(QWidget* context)
    {
        QWidget* strip = desk::currentToast(context);
        return strip && strip->isVisible() ? strip->property("message").toString() : QString();
    }

    std::unique_ptr<QWidget> host;
};

} // namespace

// ---- Statements ----

TEST_F(PeopleMoney, EachKindsStatementHasItsOwnWordsForBothSides)
{
    struct Case
    {
        bool suppliers;
        QStringList titles;
    };
    const Case cases[] = {
        { false, { "التاريخ", "البيان", "عليه", "له", "الرصيد" } },
        { true, { "التاريخ", "البيان", "له / علينا", "دفع", "الرصيد" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suppliers ? "supplier" : "customer");
        const Row person = c.suppliers ? supplier(QStringLiteral("مستودع الرازي")) : customer(QStringLiteral("أبو سليم"));
        auto page = statementOf(person, c.suppliers);
        QStringList titles;
        for (const desk::Col& col : page->list()->columns())
            titles << col.title;
        EXPECT_EQ(titles, c.titles);
    }
}

TEST_F(PeopleMoney, GoodsGivenBackToTheSupplierReadAsSuch)
{
    const Row s = supplier(QStringLiteral("مستودع الرازي"));
    const QString item = ph->_saveItem({ { "name", QStringLiteral("بانادول") }, { "pack_units", 10 }, { "sell_price", 1000 } });
    ph->receive({ { .item = *db().find("ph_items", item), .packs = 5, .cost = 600, .batch = "L-1", .expiry = "2027-06-01" } },
                "F-1", desk::s(s["id"]), 0, 0);
    const QString batch = desk::s(firstOf(db(), "ph_batches")->value("id"));
    const QString back = ph->returnToSupplier(batch, 10, desk::s(s["id"]), "expired");
    const Statement st = statement(*ph, fresh("ph_suppliers", s), true);
    const int row = rowOf(st, back);
    ASSERT_GE(row, 0);
    EXPECT_EQ(st.entries[row].label, QStringLiteral("مرتجع للمورد: ") + desk::s(db().find("ph_payments", back)->value("note")));
    EXPECT_TRUE(st.entries[row].label.startsWith(QStringLiteral("مرتجع للمورد: بانادول طبخة L-1")));
    EXPECT_DOUBLE_EQ(st.entries[row].settlement, 600);
}

TEST_F(PeopleMoney, ACancelledPaymentStaysBesideItsReversal)
{
    const Row c = customer(QStringLiteral("أبو سامر"));
    creditSale(c, 5000, "2026-03-02 09:00:00", 400001);
    const QString paid = ph->payment(desk::s(c["id"]), "cash", QStringLiteral("دفعة أولى"), {}, 3000);
    ph->reversePayment(paid, QStringLiteral("سُجّلت مرتين"));

    auto page = statementOf(c, false);
    const Statement st = *page->current();
    ASSERT_EQ(st.entries.size(), 3);
    // Newest first: the reversal, the payment it cancels, the sale.
    EXPECT_EQ(st.entries[0].label, QStringLiteral("إلغاء دفعة نقداً: سُجّلت مرتين"));
    EXPECT_TRUE(st.entries[0].reversal);
    EXPECT_DOUBLE_EQ(st.entries[0].charge, 3000);
    EXPECT_DOUBLE_EQ(st.entries[0].running, 5000);
    EXPECT_EQ(st.entries[1].label, QStringLiteral("دفعة نقداً دفعة أولى"));
    EXPECT_TRUE(st.entries[1].reversed);
    EXPECT_DOUBLE_EQ(st.entries[1].running, 2000);
    EXPECT_DOUBLE_EQ(desk::n(st.person["balance"]), 5000);

    const QList<desk::CellRow>& rows = page->list()->rows();
    EXPECT_EQ(rows[1][1].pill, QStringLiteral("ملغاة"));
    EXPECT_TRUE(rows[0][1].pill.isEmpty());
    EXPECT_EQ(rows[0][2].text, money(3000));
    EXPECT_EQ(rows[0][3].text, QStringLiteral("—"));
}

TEST_F(PeopleMoney, APaymentIsCancelledFromItsLineOnlyOnce)
{
    fx->desk().setAccount({ { "payment_methods", QVariantMap { { "cash", QStringLiteral("نقداً") } } } });
    const Row c = customer(QStringLiteral("أبو سامر"));
    creditSale(c, 5000, "2026-03-02 09:00:00", 400001);
    const QString paid = ph->payment(desk::s(c["id"]), "cash", {}, {}, 3000);
    auto page = statementOf(c, false);
    ASSERT_TRUE(lines(*page, 2));

    clickRow(page->list(), rowOf(*page->current(), paid));
    auto* entry = shown<PaymentEntryDialog>(page.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->windowTitle(), QStringLiteral("دفعة نقداً"));
    EXPECT_EQ(entry->refusal(), nullptr);
    ASSERT_NE(entry->reverseButton(), nullptr);
    QTest::mouseClick(entry->reverseButton(), Qt::LeftButton);

    FormDialog* d = shown<FormDialog>(page.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("إلغاء دفعة"));
    EXPECT_EQ(d->cancelButton()->text(), QStringLiteral("رجوع"));
    EXPECT_EQ(d->findChild<QLabel*>("reverseSummary")->text(), QStringLiteral("دفعة نقداً · ") + money(3000) + " · 2026/03/10");
    d->save();
    ASSERT_TRUE(eventually([&] { return !d->error().isEmpty(); }));
    EXPECT_EQ(d->error(), QStringLiteral("اكتب سبب الإلغاء."));
    EXPECT_EQ(rowCount(db(), "ph_payments"), 1);
    typeText(d->findChild<desk::Field*>("reverseReason")->lineEdit(), QStringLiteral("المبلغ خطأ"));
    d->save();
    ASSERT_TRUE(lines(*page, 3));
    EXPECT_EQ(toastText(page.get()), QStringLiteral("أُلغيت الدفعة."));
    EXPECT_DOUBLE_EQ(desk::n(fresh("ph_customers", c)["balance"]), 5000);
    EXPECT_EQ(page->findChild<desk::StatCard*>("owedCard")->value(), money(5000));

    // Once cancelled, its line says so and offers no second time; the reversal stands.
    struct Case
    {
        QString id;
        QString refusal;
    };
    const Case cases[] = {
        { paid, QStringLiteral("أُلغيت هذه الدفعة من قبل.") },
        { Pharmacy::reversalId(paid), QStringLiteral("هذا القيد إلغاء لدفعة سابقة، ولا يُلغى.") },
    };
    for (const Case& k : cases) {
        clickRow(page->list(), rowOf(*page->current(), k.id));
        auto* again = shown<PaymentEntryDialog>(page.get());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->reverseButton(), nullptr);
        ASSERT_NE(again->refusal(), nullptr);
        EXPECT_EQ(again->refusal()->text(), k.refusal);
        again->accept();
        eventually([&] { return !again->isVisible(); });
    }
    // A sale's line is no payment.
    EXPECT_EQ(page->openLine(rowOf(*page->current(), QString())), nullptr);
}

// ---- On paper ----

TEST_F(PeopleMoney, ThePrintedStatementReadsFromTheOldestLineWithEachSidesWord)
{
    const Row c = customer(QStringLiteral("أبو سامر"), QStringLiteral("0933 111 222"));
    creditSale(c, 5000, "2026-03-02 09:00:00", 400001);
    const QString paid = ph->payment(desk::s(c["id"]), "cash", {}, {}, 1500);
    ph->reversePayment(paid, QStringLiteral("خطأ"));
    ph->payment(desk::s(c["id"]), "cash", {}, {}, 1000);

    const desk::PrintDoc doc = statementDoc(statement(*ph, c, false), false);
    EXPECT_EQ(doc.title, QStringLiteral("كشف حساب"));
    EXPECT_EQ(doc.subtitle, QStringLiteral("الزبون: أبو سامر · 0933 111 222"));
    ASSERT_EQ(doc.lines.size(), 4);
    EXPECT_EQ(doc.lines[0].name, QStringLiteral("فاتورة بيع رقم 400001"));
    EXPECT_EQ(doc.lines[0].detail, QStringLiteral("2026/03/02 · عليه · الرصيد 5,000"));
    EXPECT_EQ(doc.lines[0].amount, QStringLiteral("5,000"));
    EXPECT_EQ(doc.lines[1].name, QStringLiteral("دفعة نقداً (ملغاة)"));
    EXPECT_EQ(doc.lines[1].detail, QStringLiteral("2026/03/10 · له · الرصيد 3,500"));
    EXPECT_EQ(doc.lines[2].name, QStringLiteral("إلغاء دفعة نقداً: خطأ"));
    EXPECT_EQ(doc.lines[2].detail, QStringLiteral("2026/03/10 · عليه · الرصيد 5,000"));
    EXPECT_EQ(doc.lines[3].detail, QStringLiteral("2026/03/10 · له · الرصيد 4,000"));
    ASSERT_EQ(doc.totals.size(), 2);
    EXPECT_EQ(doc.totals[0].label, QStringLiteral("عدد الحركات"));
    EXPECT_EQ(doc.totals[0].value, QStringLiteral("4"));
    EXPECT_EQ(doc.totals[1].label, QStringLiteral("الدين عليه"));
    EXPECT_EQ(doc.totals[1].value, money(4000));

    // From the page, to the print dialog: the document as printed.
    auto page = statementOf(c, false);
    QTest::mouseClick(page->printButton(), Qt::LeftButton);
    ASSERT_EQ(fx->platform().dialogJobs.size(), 1);
    const auto& job = fx->platform().dialogJobs[0];
    EXPECT_EQ(job.jobName, QStringLiteral("كشف حساب"));
    const QString text = desk::testing::squeezed(desk::testing::pdfToText(job.pdf));
    for (const QString& part : { QStringLiteral("كشف حساب"), QStringLiteral("الزبون: أبو سامر"), QStringLiteral("فاتورة بيع رقم 400001"),
                                 QStringLiteral("الدين عليه") })
        EXPECT_TRUE(text.contains(desk::testing::squeezed(part))) << part.toStdString();
}

TEST_F(PeopleMoney, ALongStatementPrintsItsNewestLinesAfterTheBalanceTheyStartFrom)
{
    const Row c = customer(QStringLiteral("أبو سامر"));
    for (int k = 0; k < kStatementPrintLines + 5; ++k)
        db().insert("ph_sales", { { "customer_id", c["id"] }, { "number", 400001 + k },
                                  { "sold_at", QDateTime(QDate(2026, 1, 1).addDays(k), QTime(12, 0)).toUTC().toString("yyyy-MM-dd HH:mm:ss") },
                                  { "total", 100 }, { "paid", 0 }, { "returned", 0 } });
    const desk::PrintDoc doc = statementDoc(statement(*ph, c, false), false);
    ASSERT_EQ(doc.lines.size(), kStatementPrintLines + 1);
    EXPECT_EQ(doc.lines[0].name, QStringLiteral("رصيد سابق"));
    EXPECT_EQ(doc.lines[0].detail, QStringLiteral("حتى 2026/01/05"));
    EXPECT_EQ(doc.lines[0].amount, QStringLiteral("500"));
    EXPECT_EQ(doc.lines[1].name, QStringLiteral("فاتورة بيع رقم 400006"));
    EXPECT_EQ(doc.lines.last().name, QStringLiteral("فاتورة بيع رقم 400065"));
    EXPECT_EQ(doc.totals[0].value, QString::number(kStatementPrintLines + 5));
}

TEST_F(PeopleMoney, APaymentReceiptSaysWhoPaidHowMuchAndWhatIsLeft)
{
    const Row c = customer(QStringLiteral("أبو سامر"));
    creditSale(c, 5000, "2026-03-02 09:00:00", 400001);
    const QString paid = ph->payment(desk::s(c["id"]), "cash", QStringLiteral("دفعة أولى"), {}, 2000);
    desk::PrintDoc doc = paymentReceiptDoc(*ph, paid);
    EXPECT_EQ(doc.title, QStringLiteral("إيصال قبض"));
    EXPECT_EQ(doc.subtitle, QStringLiteral("الزبون: أبو سامر"));
    EXPECT_EQ(doc.date, desk::parseUtc(db().find("ph_payments", paid)->value("created_at")));
    ASSERT_EQ(doc.lines.size(), 1);
    EXPECT_EQ(doc.lines[0].name, QStringLiteral("دفعة نقداً دفعة أولى"));
    EXPECT_TRUE(doc.lines[0].detail.isEmpty());
    EXPECT_EQ(doc.lines[0].amount, QStringLiteral("2,000"));
    EXPECT_EQ(doc.note, QStringLiteral("سجّلها: أحمد"));
    ASSERT_EQ(doc.totals.size(), 2);
    EXPECT_EQ(doc.totals[0].label, QStringLiteral("الباقي عليه"));
    EXPECT_EQ(doc.totals[0].value, money(3000));
    EXPECT_EQ(doc.totals[1].label, QStringLiteral("المبلغ"));
    EXPECT_EQ(doc.totals[1].value, money(2000));

    // Cancelled since: it says so; the reversal has a paper of its own.
    const QString reversal = ph->reversePayment(paid, QStringLiteral("خطأ"));
    EXPECT_EQ(paymentReceiptDoc(*ph, paid).note, QStringLiteral("أُلغيت هذه الدفعة. سجّلها: أحمد"));
    doc = paymentReceiptDoc(*ph, reversal);
    EXPECT_EQ(doc.title, QStringLiteral("إلغاء دفعة"));
    EXPECT_EQ(doc.lines[0].name, QStringLiteral("إلغاء دفعة نقداً: خطأ"));
    EXPECT_EQ(doc.totals[0].value, money(5000));

    // A supplier paid on an earlier day: its day under the line, what is still owed to them.
    const Row s = supplier(QStringLiteral("مستودع الرازي"));
    doc = paymentReceiptDoc(*ph, ph->payment({}, "cash", {}, desk::s(s["id"]), 700, "2026-03-05"));
    EXPECT_EQ(doc.title, QStringLiteral("إيصال دفع"));
    EXPECT_EQ(doc.subtitle, QStringLiteral("المورد: مستودع الرازي"));
    EXPECT_EQ(doc.lines[0].detail, QStringLiteral("بتاريخ 2026/03/05"));
    EXPECT_EQ(doc.totals[0].label, QStringLiteral("لنا رصيد"));
    EXPECT_EQ(doc.totals[0].value, money(700));

    try {
        paymentReceiptDoc(*ph, "nope");
        ADD_FAILURE() << "a missing payment printed";
    } catch (const desk::UserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("لم تعد هذه الدفعة موجودة."));
    }
}

TEST_F(PeopleMoney, TheReceiptPrintsAfterRecordingWhenAskedAndFromTheStatement)
{
    const Row c = customer(QStringLiteral("أبو سامر"));
    creditSale(c, 5000, "2026-03-02 09:00:00", 400001);
    for (const bool autoPrint : { false, true }) {
        SCOPED_TRACE(autoPrint ? "receipts printed after each sale" : "receipts printed on demand");
        QVariantMap settings = desk::DeskPrint(fx->desk()).settings();
        settings.insert("auto", autoPrint);
        desk::DeskPrint(fx->desk()).save(settings);
        fx->platform().dialogJobs.clear();
        auto task = paymentDialog(host.get(), ph, fresh("ph_customers", c), false);
        FormDialog* d = shown<FormDialog>(host.get());
        ASSERT_NE(d, nullptr);
        auto* receipt = d->findChild<QCheckBox*>("paymentReceipt");
        ASSERT_NE(receipt, nullptr);
        EXPECT_EQ(receipt->text(), QStringLiteral("طباعة الإيصال بعد التسجيل"));
        EXPECT_EQ(receipt->isChecked(), autoPrint);
        d->findChild<desk::Field*>("paymentAmount")->lineEdit()->setText("1000");
        d->save();
        EXPECT_EQ(answerOf(std::move(task)), true);
        ASSERT_EQ(fx->platform().dialogJobs.size(), autoPrint ? 1 : 0);
        if (autoPrint) {
            EXPECT_EQ(fx->platform().dialogJobs[0].jobName, QStringLiteral("إيصال قبض"));
        }
    }

    // From the statement, a payment's receipt; the dialog stays open.
    fx->platform().dialogJobs.clear();
    auto page = statementOf(fresh("ph_customers", c), false);
    ASSERT_TRUE(lines(*page, 3));
    const QString first = desk::s(firstOf(db(), "ph_payments")->value("id"));
    clickRow(page->list(), rowOf(*page->current(), first));
    auto* entry = shown<PaymentEntryDialog>(page.get());
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry->printButton(), Qt::LeftButton);
    ASSERT_EQ(fx->platform().dialogJobs.size(), 1);
    EXPECT_EQ(fx->platform().dialogJobs[0].jobName, QStringLiteral("إيصال قبض"));
    EXPECT_TRUE(entry->isVisible());
    EXPECT_TRUE(desk::testing::squeezed(desk::testing::pdfToText(fx->platform().dialogJobs[0].pdf))
                    .contains(desk::testing::squeezed(QStringLiteral("الباقي عليه"))));
    entry->accept();

    // No printing here: the payment stays recorded and the page says why.
    fx->platform().printDialog = nullptr;
    auto task = paymentDialog(page.get(), ph, fresh("ph_customers", c), false);
    FormDialog* d = shown<FormDialog>(page.get());
    ASSERT_NE(d, nullptr);
    d->findChild<desk::Field*>("paymentAmount")->lineEdit()->setText("500");
    d->save();
    EXPECT_EQ(answerOf(std::move(task)), true);
    EXPECT_EQ(rowCount(db(), "ph_payments"), 3);
    EXPECT_EQ(toastText(page.get()), QStringLiteral("الطباعة غير متاحة على هذا الجهاز."));
}

// ---- Paying a supplier on an earlier day ----

TEST_F(PeopleMoney, OwnersAndManagersPayASupplierOnAnEarlierDay)
{
    struct Case
    {
        const char* role;
        bool suppliers;
        bool offered;
    };
    const Case cases[] = {
        { "owner", true, true },
        { "manager", true, true },
        { "assistant", true, false },
        { "owner", false, false }, // money taken from a customer is today's
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.role) + (k.suppliers ? " supplier" : " customer"));
        fx->setRole(QString::fromLatin1(k.role), QStringList { "credit", "purchases" });
        const Row person = k.suppliers ? supplier(QStringLiteral("مستودع")) : customer(QStringLiteral("زبون"));
        auto task = paymentDialog(host.get(), ph, person, k.suppliers);
        FormDialog* d = shown<FormDialog>(host.get());
        ASSERT_NE(d, nullptr);
        desk::Field* day = d->findChild<desk::Field*>("moneyDay");
        EXPECT_EQ(day != nullptr, k.offered);
        d->findChild<desk::Field*>("paymentAmount")->lineEdit()->setText("700");
        if (day) {
            EXPECT_EQ(day->text(), QStringLiteral("2026-03-10"));
            day->lineEdit()->setText(QStringLiteral("2026-01-01"));
            d->save();
            ASSERT_TRUE(eventually([&] { return !d->error().isEmpty(); }));
            EXPECT_EQ(d->error(), QStringLiteral("لا يُسجّل مبلغ بتاريخ أقدم من 30 يوماً."));
            day->lineEdit()->setText(QStringLiteral("2026/3/4"));
        }
        d->save();
        ASSERT_EQ(answerOf(std::move(task)), true);
        const Row stored = *firstOf(db(), "ph_payments", {}, {}, "rowid DESC");
        EXPECT_EQ(desk::s(stored["paid_on"]), k.offered ? QStringLiteral("2026-03-04") : QStringLiteral("2026-03-10"));
    }
}

// ---- The same name twice ----

TEST_F(PeopleMoney, ASecondPersonOfTheSameNameIsSavedOnlyWhenConfirmed)
{
    struct Case
    {
        bool suppliers;
        const char* warning;
    };
    for (const Case& k : { Case { false, "يوجد زبون بهذا الاسم" }, Case { true, "يوجد مورد بهذا الاسم" } }) {
        SCOPED_TRACE(k.warning);
        const QString table = k.suppliers ? "ph_suppliers" : "ph_customers";
        const Row first = k.suppliers ? supplier(QStringLiteral("أحمد الحلبي")) : customer(QStringLiteral("أحمد الحلبي"), "0944 000 111");
        auto task = editPerson(host.get(), ph, k.suppliers);
        FormDialog* d = shown<FormDialog>(host.get());
        ASSERT_NE(d, nullptr);
        // Spelled another way, with more blanks: the same name as the searches read it.
        typeText(d->findChild<desk::Field*>("personName")->lineEdit(), QStringLiteral(" احمد   الحلبي "));
        d->save();
        // Looked for from the window: without the question the editor saves and goes.
        auto* asked = shown<desk::DeskDialog>(host.get(), QStringLiteral("deskConfirm"));
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(asked->windowTitle(), QString::fromUtf8(k.warning));
        asked->reject();
        ASSERT_TRUE(eventually([&] { return !d->error().isEmpty(); }));
        EXPECT_EQ(d->error(), QString::fromUtf8(k.warning) + ".");
        EXPECT_EQ(rowCount(db(), table), 1);

        d->save();
        asked = shown<desk::DeskDialog>(host.get(), QStringLiteral("deskConfirm"));
        ASSERT_NE(asked, nullptr);
        asked->findChild<QPushButton*>("confirmButton")->click();
        EXPECT_EQ(answerOf(std::move(task)), true);
        EXPECT_EQ(rowCount(db(), table), 2);

        // Editing one of them without renaming it asks nothing.
        auto edit = editPerson(host.get(), ph, k.suppliers, fresh(table, first));
        d = shown<FormDialog>(host.get());
        ASSERT_NE(d, nullptr);
        typeText(d->findChild<desk::Field*>("personPhone")->lineEdit(), "0944 999 888");
        d->save();
        EXPECT_EQ(answerOf(std::move(edit)), true);
    }
}
