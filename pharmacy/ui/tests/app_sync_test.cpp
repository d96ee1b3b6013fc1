// The whole program as it runs at the counter: the root with the pharmacy's navigation
// over a device linked to the development server, every section opened one after another,
// then sync cycles while another till of the pharmacy sells and takes payments, and after
// each cycle every open section used again (its search typed in, a row opened, a dialog
// opened and closed, one of them left open through the cycle). Pages built before a cycle
// must go on working after it: the session announces every change and the navigation is
// evaluated afresh each time.

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/dialogs.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/theme/theme.h"
#include "devserver/dev_server.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using desk::DeskShell;
using pharmacy::testing::eventually;
using pharmacy::testing::typeText;

// A till of the demo pharmacy: linked with `email`, its first download done, its own
// timer stopped so that the test decides when it syncs.
struct Till
{
    Till(desk::DevServer& server, const QString& email)
        : desk(desk::Desk::boot(platform))
    {
        const auto error = desk::testing::wait(desk->link(email, server.baseUrl(), QStringLiteral("demo1234")));
        EXPECT_FALSE(error.has_value());
        desk::testing::wait(desk->firstSync());
        settle();
        desk::testing::DeskProbe(*desk)._stopLoop();
        ph = std::make_shared<pharmacy::Pharmacy>(*desk);
    }
    ~Till()
    {
        ph.reset();
        desk.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;

    // Waits until no request of the session runs (the day's copy and the update check
    // started with the loop included).
    void settle()
    {
        const QDeadlineTimer deadline(60'000);
        while (desk->busy() && !deadline.hasExpired())
            QTest::qWait(20);
    }
    void sync()
    {
        desk::testing::wait(desk->syncNow());
        settle();
    }
    qint64 count(const QString& table) { return pharmacy::testing::rowCount(desk->db(), table); }

    desk::testing::FakePlatform platform;
    std::unique_ptr<desk::Desk> desk;
    std::shared_ptr<pharmacy::Pharmacy> ph;
};

desk::DevServerOptions demoOptions()
{
    desk::DevServerOptions options;
    options.demo = true;
    return options;
}

// What another till does between two cycles: a cash sale of an item in stock and a
// customer's payment, pushed to the server.
void otherTillWorks(Till& other, int round)
{
    const desk::Rows stocked = pharmacy::testing::rowsOf(other.desk->db(), QStringLiteral("ph_items"),
                                                         QStringLiteral("stock_units >= 10 AND deleted_at IS NULL"), {},
                                                         QStringLiteral("name"));
    ASSERT_GT(stocked.size(), round);
    const desk::Row& item = stocked[round];
    pharmacy::Pharmacy::CartLine line { .item = item, .unit = QStringLiteral("unit"), .qty = 1,
                                        .price = pharmacy::Pharmacy::priceFor(item, QStringLiteral("unit")) };
    other.ph->sell({ line }, {}, QStringLiteral("cash"), std::nullopt, 0);
    const std::optional<desk::Row> customer = pharmacy::testing::firstOf(
        other.desk->db(), QStringLiteral("ph_customers"), QStringLiteral("deleted_at IS NULL"), {}, QStringLiteral("name"));
    if (customer)
        other.ph->payment(desk::s(customer->value(QStringLiteral("id"))), QStringLiteral("cash"), QStringLiteral("دفعة"), {}, 500);
    other.sync();
}

template <class W>
W* visibleChild(QWidget* root, const std::function<bool(W*)>& also = {})
{
    for (W* w : root->findChildren<W*>()) {
        if (w->isVisible() && w->isEnabled() && (!also || also(w)))
            return w;
    }
    return nullptr;
}

QDialog* openDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

void closeOpenDialogs()
{
    while (QDialog* dialog = openDialog()) {
        dialog->reject();
        QTest::qWait(30);
    }
}

// Types into the page's first text field as a cashier would, lets the lists answer, and
// takes the text away again.
void typeInSearch(QWidget* page)
{
    auto* edit = visibleChild<QLineEdit>(page, [](QLineEdit* e) { return !e->isReadOnly(); });
    if (!edit)
        return;
    edit->setFocus();
    typeText(edit, QStringLiteral("با"));
    QTest::qWait(120);
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::qWait(60);
}

// Opens the first row of the page's list; a detail page pushed by it is used and left.
void openFirstRow(DeskShell& shell, QWidget* page)
{
    auto* list = visibleChild<desk::DataList>(page, [](desk::DataList* l) { return l->tappable() && l->rowCount() > 0; });
    if (!list)
        return;
    const int before = shell.depth(shell.current());
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, list->rowRect(0).center());
    QTest::qWait(80);
    closeOpenDialogs(); // a row may open a dialog (a sale)
    if (shell.depth(shell.current()) > before) {
        QWidget* detail = shell.currentPage();
        typeInSearch(detail);
        shell.pop(detail);
        QTest::qWait(30);
    }
}

// The button of each section that opens a dialog or a page of its own.
QString actionOf(const QString& label)
{
    static const QMap<QString, QString> actions {
        { QStringLiteral("الأصناف والمخزون"), QStringLiteral("newItem") },
        { QStringLiteral("المشتريات"), QStringLiteral("newPurchase") },
        { QStringLiteral("الزبائن"), QStringLiteral("newPerson") },
        { QStringLiteral("الموردون"), QStringLiteral("newPerson") },
        { QStringLiteral("الصندوق"), QStringLiteral("closeTill") },
        { QStringLiteral("المصاريف"), QStringLiteral("newExpense") },
    };
    return actions.value(label);
}

// Opens the section's dialog or page and, unless `keepOpen`, closes it again.
void useAction(DeskShell& shell, QWidget* page, const QString& label, bool keepOpen)
{
    const QString name = actionOf(label);
    if (name.isEmpty())
        return;
    auto* button = page->findChild<QAbstractButton*>(name);
    if (!button || !button->isEnabled())
        return;
    const int before = shell.depth(shell.current());
    button->click();
    QTest::qWait(80);
    if (QDialog* dialog = openDialog()) {
        typeInSearch(dialog);
        if (!keepOpen)
            closeOpenDialogs();
    } else if (shell.depth(shell.current()) > before) {
        QWidget* pushed = shell.currentPage();
        typeInSearch(pushed);
        if (!keepOpen)
            shell.pop(pushed);
    }
    QTest::qWait(30);
}

void useSection(DeskShell& shell, const QString& label, bool keepOpen = false)
{
    shell.goTo(label);
    QTest::qWait(120);
    QWidget* page = shell.currentPage();
    ASSERT_NE(page, nullptr) << label.toStdString();
    typeInSearch(page);
    openFirstRow(shell, page);
    useAction(shell, page, label, keepOpen);
}

} // namespace

TEST(LivingThroughSyncs, EverySectionStaysUsableThroughSyncCyclesWhileAnotherTillWorks)
{
    desk::applyDeskTheme(*qApp);
    desk::DevServer server(demoOptions());
    server.start();
    Till counter(server, QStringLiteral("owner@velmora.test"));
    Till other(server, QStringLiteral("manager@velmora.test"));
    ASSERT_EQ(counter.desk->stage(), desk::Stage::ready);

    auto app = std::make_unique<pharmacy::PharmacyApp>(*counter.desk);
    app->resize(1366, 768);
    app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
    DeskShell* shell = app->shell();
    ASSERT_NE(shell, nullptr);

    QStringList labels;
    for (const desk::NavItem& item : shell->_items())
        labels << item.label;
    ASSERT_EQ(labels.size(), 12);
    // Each section opened between two cycles, as sections are opened through a day.
    for (const QString& label : labels) {
        useSection(*shell, label);
        counter.sync();
    }
    EXPECT_EQ(shell->opened().size(), 12);

    const qint64 salesBefore = counter.count(QStringLiteral("ph_sales"));
    for (int round = 0; round < 3; ++round) {
        otherTillWorks(other, round);
        // A dialog stays open on the items page through the cycle, as a half-typed form would.
        useSection(*shell, QStringLiteral("الأصناف والمخزون"), true);
        counter.sync();
        closeOpenDialogs();
        for (const QString& label : labels) {
            useSection(*shell, label);
            // The same shell and its pages: nothing was rebuilt from scratch.
            ASSERT_EQ(app->shell(), shell);
        }
    }
    EXPECT_EQ(counter.count(QStringLiteral("ph_sales")), salesBefore + 3);

    // The pages built before the cycles show what the cycles brought: the other till's sales
    // are in today's history.
    shell->goTo(QStringLiteral("سجل المبيعات"));
    auto* sales = shell->currentPage()->findChild<desk::DataList*>(QStringLiteral("salesList"));
    ASSERT_NE(sales, nullptr);
    EXPECT_TRUE(eventually([&] { return sales->rowCount() >= 3; }));

    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
