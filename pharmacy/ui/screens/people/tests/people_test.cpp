// Customers and suppliers: the lists, the person editor, payments, statements and the
// customer chooser, driven as a pharmacist would with keys and clicks.
#include "desk/core/db/local_db.h"
#include "desk/core/db/reader.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/kit.h"
#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/core/people.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/pharmacy_nav.h"
#include "pharmacy/ui/screens/people/edit_person.h"
#include "pharmacy/ui/screens/people/payment_dialog.h"
#include "pharmacy/ui/screens/people/people_screen.h"
#include "pharmacy/ui/screens/people/pick_customer.h"
#include "pharmacy/ui/screens/people/pick_person.h"
#include "pharmacy/ui/screens/people/statement_screen.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using namespace pharmacy;
using desk::Chip;
using desk::FormDialog;
using desk::Row;
using desk::Rows;
using desk::testing::SignedInDesk;

namespace {

bool waitFor(const std::function<bool()>& pred, int ms = 5000) { return QTest::qWaitFor(pred, ms); }

// The answer of a dialog's task, or none when it has not answered within `ms`: a test
// fails instead of waiting for ever.
std::optional<bool> answerOf(QCoro::Task<bool>&& task, int ms = 5000)
{
    auto result = std::make_shared<std::optional<bool>>();
    auto runner = [](QCoro::Task<bool> t, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    }(std::move(task), result);
    if (!QTest::qWaitFor([&] { return result->has_value(); }, ms))
        return std::nullopt;
    return *result;
}

// Types any text, Arabic included, one key press per character.
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QString money(double amount) { return desk::Money::fmt(amount); }

// The texts of a data list's rows, cell by cell.
QList<QStringList> texts(const desk::DataList* list)
{
    QList<QStringList> out;
    for (const desk::CellRow& row : list->rows()) {
        QStringList cells;
        for (const desk::Cell& c : row)
            cells << c.text;
        out << cells;
    }
    return out;
}

// Awaits the chooser into `out` (a coroutine of its own: a lambda's captures would die
// with the lambda while the coroutine still waits).
QCoro::Task<> pickInto(QWidget* context, std::shared_ptr<Pharmacy> ph, std::optional<std::optional<Row>>* out)
{
    *out = co_await pickCustomer(context, ph);
}

// Empties a search box as a user would (select all, delete), so that it reports the edit.
void clearText(QLineEdit* edit)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
}

void clickRow(desk::DataList* list, int row)
{
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
}

class People : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { desk::applyDeskTheme(*qApp); }

    void SetUp() override { start(QStringLiteral("owner")); }

    void TearDown() override
    {
        host.reset();
        ph.reset();
        fx.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        desk::Clock::unpin();
    }

    // A fresh session signed in with `role`, and a shown window to open dialogs over.
    void start(const QString& role, const std::optional<QStringList>& permissions = std::nullopt)
    {
        host.reset();
        ph.reset();
        fx = std::make_unique<SignedInDesk>(role, permissions);
        fx->desk().setAccount({ { "payment_methods", QVariantMap { { "cash", QStringLiteral("نقداً") },
                                                                   { "sham_cash", QStringLiteral("شام كاش") },
                                                                   { "card", QStringLiteral("بطاقة") } } },
                                { "payment_methods_order", QVariantList { "sham_cash", "cash", "card" } } });
        ph = std::make_shared<Pharmacy>(fx->desk());
        host = std::make_unique<QWidget>();
        host->resize(1100, 760);
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }

    desk::LocalDb& db() { return fx->db(); }

    Row customer(const QString& name, double balance = 0, const Row& more = {})
    {
        Row r { { "name", name }, { "balance", balance } };
        for (auto it = more.begin(); it != more.end(); ++it)
            r.insert(it.key(), it.value());
        const QString id = db().insert("ph_customers", r);
        return *db().find("ph_customers", id);
    }

    Row supplier(const QString& name)
    {
        const QString id = db().insert("ph_suppliers", { { "name", name }, { "balance", 0 } });
        return *db().find("ph_suppliers", id);
    }

    // An item with 100 units in stock, one unit per pack, priced `price`.
    Row stockedItem(double price)
    {
        const QString id = ph->_saveItem({ { "name", "Panadol 500 mg" }, { "pack_units", 1 }, { "sell_price", price } });
        const Row item = *db().find("ph_items", id);
        ph->addStock(item, "B1", QString(), 100, price / 2);
        return *db().find("ph_items", id);
    }

    // The form dialog opened over the host by the last call.
    FormDialog* dialog()
    {
        FormDialog* d = nullptr;
        // Shortcuts of the dialog (Ctrl+Enter) work once it is the active window.
        waitFor([&] {
            d = host->findChild<FormDialog*>();
            return d && d->isVisible() && QApplication::activeWindow() == d;
        });
        return d;
    }

    desk::Field* field(FormDialog* d, const char* name) { return d->findChild<desk::Field*>(QString::fromLatin1(name)); }

    void saveWithKeys(FormDialog* d) { QTest::keyClick(d, Qt::Key_Return, Qt::ControlModifier); }

    std::unique_ptr<SignedInDesk> fx;
    std::shared_ptr<Pharmacy> ph;
    std::unique_ptr<QWidget> host;
};

} // namespace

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
    EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM ph_customers"), 0);

    // A name, a phone typed in Arabic-Indic digits and notes: stored trimmed, digits Latin, owing nothing.
    typeText(name->lineEdit(), QStringLiteral("أم خالد  "));
    typeText(field(d, "personPhone")->lineEdit(), QStringLiteral(" ٠٩٤٤ ١٢٣ ٤٥٦ "));
    typeText(field(d, "personNotes")->textEdit(), QStringLiteral("جارة الصيدلية"));
    saveWithKeys(d);
    EXPECT_EQ(answerOf(std::move(task)), true);
    const Rows rows = db().q("SELECT * FROM ph_customers");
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
    const QString lineId = db().q("SELECT id FROM ph_sale_lines WHERE sale_id = ?", { saleId })[0]["id"].toString();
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

// ---- The list ----

TEST_F(People, SearchFilterAndTotalOfTheCustomers)
{
    customer(QStringLiteral("أحمد الخطيب"), 3000, { { "phone", "0944 555 000" } });
    customer(QStringLiteral("أحمد سليمان"), 0);
    customer(QStringLiteral("ليلى"), -500, { { "notes", QStringLiteral("تدفع أول الشهر") } });
    customer(QStringLiteral("مازن"), 1000);
    const Row gone = customer(QStringLiteral("محذوف"), 9000);
    db().exec("UPDATE ph_customers SET deleted_at = '2026-01-01 00:00:00' WHERE id = ?", { gone["id"] });

    PeopleScreen screen(ph, false);
    screen.resize(1100, 700);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.list() && screen.list()->rowCount() == 4; }));
    EXPECT_EQ(screen.title(), QStringLiteral("الزبائن"));
    EXPECT_EQ(screen.subtitle(), QStringLiteral("زبائن الحساب والديون"));
    EXPECT_FALSE(screen.searchBox()->hasFocus());
    auto names = [&] {
        QStringList out;
        for (const Row& r : screen.shown())
            out << r["name"].toString();
        return out;
    };
    // Biggest balance first, then by name.
    EXPECT_EQ(names(), (QStringList { QStringLiteral("أحمد الخطيب"), QStringLiteral("مازن"), QStringLiteral("أحمد سليمان"),
                                      QStringLiteral("ليلى") }));
    EXPECT_EQ(screen.totalPill()->text(), QStringLiteral("مجموع الديون: ") + money(4000));
    EXPECT_EQ(screen.list()->rows()[3][0].sub, QStringLiteral("تدفع أول الشهر"));
    EXPECT_EQ(screen.list()->rows()[2][2].text, QStringLiteral("—"));

    // A phone typed with Arabic-Indic digits finds the customer; the total stays.
    screen.searchBox()->setFocus();
    typeText(screen.searchBox(), QStringLiteral("٥٥٥"));
    ASSERT_TRUE(waitFor([&] { return names() == QStringList { QStringLiteral("أحمد الخطيب") }; }));
    EXPECT_EQ(screen.totalPill()->text(), QStringLiteral("مجموع الديون: ") + money(4000));

    clearText(screen.searchBox());
    typeText(screen.searchBox(), QStringLiteral("أحمد"));
    ASSERT_TRUE(waitFor([&] { return names().size() == 2; }));
    QTest::mouseClick(screen.debtChip(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return names() == QStringList { QStringLiteral("أحمد الخطيب") }; }));
    clearText(screen.searchBox());
    ASSERT_TRUE(waitFor([&] { return names() == QStringList { QStringLiteral("أحمد الخطيب"), QStringLiteral("مازن") }; }));
    EXPECT_EQ(screen.totalPill()->text(), QStringLiteral("مجموع الديون: ") + money(4000));
}

TEST_F(People, EmptyListsSayWhoIsMissing)
{
    for (const bool suppliers : { false, true }) {
        PeopleScreen screen(ph, suppliers);
        screen.show();
        ASSERT_TRUE(waitFor([&] { return screen.list() != nullptr; }));
        EXPECT_TRUE(screen.list()->showingEmpty());
        auto* empty = screen.findChild<desk::EmptyState*>();
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->title(), suppliers ? QStringLiteral("لا يوجد موردون بعد") : QStringLiteral("لا يوجد زبائن بعد"));
        EXPECT_EQ(empty->message(), QStringLiteral("أضفهم ليظهر حسابهم هنا."));
        EXPECT_EQ(screen.totalPill()->text(),
                  (suppliers ? QStringLiteral("المستحق للموردين: ") : QStringLiteral("مجموع الديون: ")) + money(0));
    }
}

TEST_F(People, FromTheListToTheStatementAndPayingThere)
{
    host->hide();
    desk::DeskShell shell(fx->desk(), pharmacyNav(fx->desk()));
    shell.resize(1300, 800);
    shell.show();
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    shell.goTo(QStringLiteral("الزبائن"));
    auto* customers = qobject_cast<PeopleScreen*>(shell.currentPage());
    ASSERT_NE(customers, nullptr);
    EXPECT_FALSE(customers->suppliers());
    shell.goTo(QStringLiteral("الموردون"));
    auto* screen = qobject_cast<PeopleScreen*>(shell.currentPage());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->suppliers());
    EXPECT_EQ(screen->totalPill()->text(), QStringLiteral("المستحق للموردين: ") + money(0));

    const Row s = supplier(QStringLiteral("شركة ابن سينا"));
    db().insert("ph_purchases", { { "supplier_id", s["id"] }, { "purchased_on", desk::today() }, { "reference", "A-1" },
                                  { "total", 12000 }, { "discount", 0 }, { "paid", 0 } });
    db().exec("UPDATE ph_suppliers SET balance = 12000 WHERE id = ?", { s["id"] });
    db().touch();
    ASSERT_TRUE(waitFor([&] { return screen->list() && screen->list()->rowCount() == 1; }));

    // Down from the search, then Enter, opens the statement.
    screen->searchBox()->setFocus();
    QTest::keyClick(screen->searchBox(), Qt::Key_Down);
    ASSERT_TRUE(screen->list()->view()->hasFocus());
    QTest::keyClick(screen->list()->view(), Qt::Key_Return);
    auto* page = qobject_cast<StatementScreen*>(shell.currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return page->current().has_value(); }));
    ASSERT_NE(page->payButton(), nullptr);
    EXPECT_EQ(page->payButton()->text(), QStringLiteral("تسجيل دفعة له"));

    QTest::mouseClick(page->payButton(), Qt::LeftButton);
    FormDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] { return (d = page->findChild<FormDialog*>()) && QApplication::activeWindow() == d; }));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("دفعة إلى شركة ابن سينا"));
    desk::Field* amount = d->findChild<desk::Field*>("paymentAmount");
    EXPECT_EQ(amount->lineEdit()->text(), QStringLiteral("12000"));
    amount->lineEdit()->selectAll();
    typeText(amount->lineEdit(), "5000");
    saveWithKeys(d);
    // The statement follows at once.
    ASSERT_TRUE(waitFor([&] { return page->current() && page->current()->entries.size() == 2; }));
    EXPECT_DOUBLE_EQ(page->current()->entries[0].running, 7000);
    EXPECT_EQ(page->findChild<desk::StatCard*>("owedCard")->value(), money(7000));
    const Rows pays = db().q("SELECT * FROM ph_payments");
    ASSERT_EQ(pays.size(), 1);
    EXPECT_EQ(pays[0]["supplier_id"].toString(), s["id"].toString());
    EXPECT_TRUE(pays[0]["customer_id"].isNull());

    // Esc goes back to the list, which shows the new balance.
    // (Offscreen, nobody gives the window back its activation when the dialog goes.)
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    QTest::keyClick(page->body(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return shell.currentPage() == screen; }));
    ASSERT_TRUE(waitFor([&] { return screen->list()->rows()[0][2].text == money(7000); }));
}

TEST_F(People, AnEditFromTheStatementShowsInItsTitleAtOnce)
{
    const Row c = customer(QStringLiteral("سامي"));
    host->hide();
    StatementScreen page(ph, c, false);
    page.resize(1000, 600);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    ASSERT_TRUE(waitFor([&] { return page.current().has_value(); }));
    EXPECT_EQ(page.subtitle(), QStringLiteral("زبون"));
    QTest::mouseClick(page.editButton(), Qt::LeftButton);
    FormDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] { return (d = page.findChild<FormDialog*>()) && QApplication::activeWindow() == d; }));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("تعديل سامي"));
    // The name opens selected; End keeps it and types after it.
    QTest::keyClick(field(d, "personName")->lineEdit(), Qt::Key_End);
    typeText(field(d, "personName")->lineEdit(), QStringLiteral(" الحموي"));
    typeText(field(d, "personPhone")->lineEdit(), "0944 000 111");
    saveWithKeys(d);
    auto* title = page.findChild<desk::ElidedLabel*>("pageTitle");
    auto* subtitle = page.findChild<desk::ElidedLabel*>("pageSubtitle");
    ASSERT_TRUE(waitFor([&] { return title->text() == QStringLiteral("سامي الحموي"); }));
    EXPECT_EQ(subtitle->text(), QStringLiteral("0944 000 111 · زبون"));
}

TEST_F(People, AListThatCannotLoadKeepsWhatItShowsAndSaysWhy)
{
    customer(QStringLiteral("منى"), 500);
    host->hide();
    PeopleScreen screen(ph, false);
    screen.resize(1000, 600);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.list() && screen.list()->rowCount() == 1; }));
    db().exec("ALTER TABLE ph_customers RENAME TO ph_customers_away");
    db().touch();
    ASSERT_TRUE(waitFor([&] { return desk::currentToast(&screen) != nullptr; }));
    EXPECT_EQ(screen.list()->rowCount(), 1);
    db().exec("ALTER TABLE ph_customers_away RENAME TO ph_customers");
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
    EXPECT_EQ(db().scalar("SELECT COUNT(*) FROM ph_payments"), 0);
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
    const Rows pays = db().q("SELECT * FROM ph_payments");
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

// ---- The customer chooser ----

TEST_F(People, TheChooserOffersAtMostEightyCustomersByName)
{
    db().tx([&](desk::Tx& tx) {
        for (int k = 0; k < 100; ++k)
            tx.insert("ph_customers", { { "name", QStringLiteral("زبون %1").arg(k, 3, 10, QLatin1Char('0')) },
                                        { "phone", QStringLiteral("09%1").arg(k, 8, 10, QLatin1Char('0')) },
                                        { "balance", k == 1 ? 2500 : 0 } });
    });
    std::optional<std::optional<Row>> answer;
    auto task = pickInto(host.get(), ph, &answer);
    PickPerson* pick = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pick = host->findChild<PickPerson*>()) && pick->list() && pick->list()->rowCount() > 0; }));
    EXPECT_EQ(pick->size(), QSize(480, 440));
    EXPECT_TRUE(waitFor([&] { return pick->searchBox()->hasFocus(); }));
    EXPECT_EQ(pick->list()->rowCount(), kChooserLimit);
    EXPECT_EQ(pick->offered().first()["name"].toString(), QStringLiteral("زبون 000"));
    EXPECT_EQ(pick->offered().last()["name"].toString(), QStringLiteral("زبون 079"));
    // The name in bold, the phone under it, a debt at the end in amber.
    const desk::CellRow second = pick->list()->rows()[1];
    EXPECT_TRUE(second[0].bold);
    EXPECT_EQ(second[0].sub, "0900000001");
    EXPECT_EQ(second[1].text, money(2500));
    EXPECT_EQ(second[1].color, desk::color::warning);

    // The search narrows by name or phone (Arabic-Indic digits too); Enter takes the first.
    typeText(pick->searchBox(), QStringLiteral("٩٥"));
    ASSERT_TRUE(waitFor([&] { return pick->list()->rowCount() == 1; }));
    QTest::keyClick(pick->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((**answer)["name"].toString(), QStringLiteral("زبون 095"));
}

TEST_F(People, TheChooserAnswersNoneWhenClosedOrItsPageGoes)
{
    customer(QStringLiteral("هدى"));
    std::optional<std::optional<Row>> answer;
    auto task = pickInto(host.get(), ph, &answer);
    PickPerson* pick = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pick = host->findChild<PickPerson*>()) && pick->isVisible(); }));
    QTest::keyClick(pick, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());

    // Opened over a page that is then discarded: none, from the event loop.
    auto page = std::make_unique<QWidget>(host.get());
    page->show();
    std::optional<std::optional<Row>> later;
    auto second = pickInto(page.get(), ph, &later);
    ASSERT_TRUE(waitFor([&] { return page->findChild<PickPerson*>() != nullptr; }));
    desk::closeDialogs(page.get());
    page.reset();
    ASSERT_TRUE(waitFor([&] { return later.has_value(); }));
    EXPECT_FALSE(later->has_value());
}

TEST_F(People, ANewCustomerFromTheChooserJoinsItsListAndCanBeChosenWithTheKeyboard)
{
    customer(QStringLiteral("ياسر"));
    std::optional<std::optional<Row>> answer;
    auto task = pickInto(host.get(), ph, &answer);
    PickPerson* pick = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pick = host->findChild<PickPerson*>()) && pick->list() && pick->list()->rowCount() == 1; }));
    QTest::mouseClick(pick->newButton(), Qt::LeftButton);
    FormDialog* d = nullptr;
    ASSERT_TRUE(waitFor([&] { return (d = pick->findChild<FormDialog*>()) && QApplication::activeWindow() == d; }));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("زبون جديد"));
    typeText(d->findChild<desk::Field*>("personName")->lineEdit(), QStringLiteral("باسل"));
    saveWithKeys(d);
    ASSERT_TRUE(waitFor([&] { return pick->list()->rowCount() == 2; }));
    EXPECT_EQ(pick->offered().first()["name"].toString(), QStringLiteral("باسل"));

    // Down to the list, Down to the second, Enter chooses it.
    pick->searchBox()->setFocus();
    QTest::keyClick(pick->searchBox(), Qt::Key_Down);
    QTest::keyClick(pick->list()->view(), Qt::Key_Down);
    QTest::keyClick(pick->list()->view(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((**answer)["name"].toString(), QStringLiteral("ياسر"));
}

TEST_F(People, AClickOnACustomerChoosesIt)
{
    customer(QStringLiteral("أمل"));
    customer(QStringLiteral("بشرى"));
    std::optional<std::optional<Row>> answer;
    auto task = pickInto(host.get(), ph, &answer);
    PickPerson* pick = nullptr;
    ASSERT_TRUE(waitFor([&] { return (pick = host->findChild<PickPerson*>()) && pick->list() && pick->list()->rowCount() == 2; }));
    clickRow(pick->list(), 1);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((**answer)["name"].toString(), QStringLiteral("بشرى"));
}
