#pragma once
// What the customers' and suppliers' screen tests share: waiting and typing as a
// pharmacist does, reading a list's cells, and a signed-in session of a given role with
// a shown window, people and a stocked item to work with.

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/kit.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/screens/people/pick_customer.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace pharmacy::people_tests {

using desk::FormDialog;
using desk::Row;
using desk::Rows;
using desk::testing::SignedInDesk;

inline bool waitFor(const std::function<bool()>& pred, int ms = 5000) { return QTest::qWaitFor(pred, ms); }

// The answer of a dialog's task, or none when it has not answered within `ms`: a test
// fails instead of waiting for ever.
inline std::optional<bool> answerOf(QCoro::Task<bool>&& task, int ms = 5000)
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
inline void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

inline QString money(double amount) { return desk::Money::fmt(amount); }

// The texts of a data list's rows, cell by cell.
inline QList<QStringList> texts(const desk::DataList* list)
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
inline QCoro::Task<> pickInto(QWidget* context, std::shared_ptr<Pharmacy> ph, std::optional<std::optional<Row>>* out)
{
    *out = co_await pickCustomer(context, ph);
}

// Empties a search box as a user would (select all, delete), so that it reports the edit.
inline void clearText(QLineEdit* edit)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
}

inline void clickRow(desk::DataList* list, int row)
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

} // namespace pharmacy::people_tests
