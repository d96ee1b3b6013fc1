// Expenses put right and recorded as they were paid: a cancelled expense beside the
// entry that cancels it, cancelled from its row, and an expense's method and day.
#include "till_fixture.h"

#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/messages.h"
#include "pharmacy/ui/screens/till/expenses_screen.h"

#include <QPushButton>

namespace pharmacy::test {
namespace {

QString money(double amount) { return desk::Money::fmt(amount); }

class ExpensesMoney : public TillFixture
{
protected:
    std::unique_ptr<ExpensesScreen> page()
    {
        auto p = std::make_unique<ExpensesScreen>(ph, host.get());
        p->resize(host->size());
        p->show();
        EXPECT_TRUE(waitFor([&] { return p->live()->hasData(); }));
        return p;
    }
    void tap(desk::DataList* list, int row)
    {
        QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
    }
    QString toastText(QWidget* context)
    {
        QWidget* strip = desk::currentToast(context);
        return strip && strip->isVisible() ? strip->property("message").toString() : QString();
    }
};

TEST_F(ExpensesMoney, AnExpenseIsCancelledFromItsRowAndStaysListedMarked)
{
    const QString wrong = ph->expense(QStringLiteral("electricity"), QStringLiteral("فاتورة آذار"), QStringLiteral("الشركة"), 750);
    auto screen = page();
    ASSERT_EQ(screen->list()->rowCount(), 1);
    desk::Clock::advance(60'000);
    tap(screen->list(), 0);
    desk::FormDialog* d = dialog(screen.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("إلغاء مصروف"));
    EXPECT_EQ(d->saveButton()->label(), QStringLiteral("إلغاء المصروف"));
    EXPECT_EQ(d->cancelButton()->text(), QStringLiteral("رجوع"));
    EXPECT_EQ(named<QLabel>(d, "reverseSummary")->text(),
              QStringLiteral("كهرباء · الشركة · ") + money(750) + QStringLiteral(" · 2026/03/10"));
    typeText(named<desk::Field>(d, "reverseReason")->lineEdit(), QStringLiteral("دفعها المالك"));
    QTest::mouseClick(d->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen->list()->rowCount() == 2; }));
    EXPECT_EQ(toastText(screen.get()), QStringLiteral("أُلغي المصروف."));
    EXPECT_EQ(screen->monthCard()->value(), money(0));

    // Newest first: the entry that cancels it, then the expense marked.
    const QList<desk::CellRow>& rows = screen->list()->rows();
    EXPECT_EQ(rows[0][3].text, QStringLiteral("إلغاء مصروف: دفعها المالك"));
    EXPECT_EQ(rows[0][4].text, money(-750));
    EXPECT_EQ(rows[1][3].text, QStringLiteral("فاتورة آذار"));
    EXPECT_EQ(rows[1][3].pill, QStringLiteral("ملغاة"));
    EXPECT_TRUE(rows[0][3].pill.isEmpty());
    EXPECT_EQ(desk::s(db().find("ph_expenses", Pharmacy::reversalId(wrong))->value("reference")), wrong);

    // Neither can be cancelled again: the row says why, and no dialog opens.
    struct Case
    {
        int row;
        QString why;
    };
    for (const Case& k : { Case { 1, QStringLiteral("أُلغي هذا المصروف من قبل.") },
                           Case { 0, QStringLiteral("هذا القيد إلغاء لمصروف سابق، ولا يُلغى.") } }) {
        EXPECT_EQ(screen->reverse(k.row), nullptr);
        EXPECT_EQ(toastText(screen.get()), k.why);
    }
    EXPECT_EQ(pharmacy::testing::rowCount(db(), "ph_expenses"), 2);

    // Without "expenses" the rows do not react.
    fx->setRole(QStringLiteral("assistant"), QStringList { "credit" });
    EXPECT_FALSE(page()->list()->tappable());
}

TEST_F(ExpensesMoney, AnExpenseTakesItsMethodAndForOwnersAndManagersItsDay)
{
    struct Case
    {
        const char* role;
        bool day;
    };
    for (const Case& k : { Case { "owner", true }, Case { "manager", true }, Case { "assistant", false } }) {
        SCOPED_TRACE(k.role);
        fx->setRole(QString::fromLatin1(k.role), QStringList { "expenses" });
        auto task = addExpense(host.get(), ph);
        desk::FormDialog* d = dialog(host.get());
        ASSERT_NE(d, nullptr);
        QStringList chips;
        for (desk::Chip* chip : d->findChildren<desk::Chip*>())
            chips << chip->text() + (chip->isChecked() ? "*" : "");
        EXPECT_EQ(chips, (QStringList { QStringLiteral("بطاقة"), QStringLiteral("نقداً*") }));
        QTest::mouseClick(named<desk::Chip>(d, "method_card"), Qt::LeftButton);
        typeText(named<desk::Field>(d, "expenseAmount")->lineEdit(), "4000");
        desk::Field* day = named<desk::Field>(d, "moneyDay");
        ASSERT_EQ(day != nullptr, k.day);
        if (day)
            retype(day, "2026-03-08");
        QTest::mouseClick(d->saveButton(), Qt::LeftButton);
        ASSERT_EQ(answerOf(std::move(task)), true);
        const Row stored = *pharmacy::testing::firstOf(db(), "ph_expenses", {}, {}, "rowid DESC");
        EXPECT_EQ(desk::s(stored["method"]), QStringLiteral("card"));
        EXPECT_EQ(desk::s(stored["spent_on"]), k.day ? QStringLiteral("2026-03-08") : QStringLiteral("2026-03-10"));
    }
    // Paid by card, none of it left the drawer.
    EXPECT_EQ(Pharmacy::expectedCash(ph->till()), 0);
}

} // namespace
} // namespace pharmacy::test
