#pragma once

// A signed-in pharmacy with two stocked items, a pinned clock and a shown window, for
// the till, expenses and reports pages and their dialogs.

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace pharmacy::test {

using desk::Row;
using desk::Rows;

// Local noon of a fixed day.
inline QDateTime tillNow() { return QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime); }

inline bool waitFor(const std::function<bool()>& pred, int ms = 5000) { return QTest::qWaitFor(pred, ms); }

// Types any text, Arabic included, one key press per character.
inline void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Replaces a field's text as a user would.
inline void retype(desk::Field* f, const QString& text)
{
    f->lineEdit()->setFocus();
    f->lineEdit()->selectAll();
    QTest::keyClick(f->lineEdit(), Qt::Key_Delete);
    typeText(f->lineEdit(), text);
}

// The answer of a dialog's task, or none when it has not answered within `ms`.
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

// The colour a label's text is drawn in.
inline QColor textColor(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

class TillFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { desk::applyDeskTheme(*qApp); }

    void SetUp() override
    {
        desk::Clock::pin(tillNow());
        start(QStringLiteral("owner"));
    }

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

    // A fresh session as `role`, the account's methods cash and card, two items in stock.
    void start(const QString& role, const std::optional<QStringList>& permissions = std::nullopt)
    {
        host.reset();
        ph.reset();
        fx = std::make_unique<desk::testing::SignedInDesk>(QStringLiteral("owner"));
        fx->desk().setAccount({ { "payment_methods", QVariantMap { { "cash", QStringLiteral("نقداً") },
                                                                   { "card", QStringLiteral("بطاقة") } } } });
        ph = std::make_shared<Pharmacy>(fx->desk());
        panadol = item(QStringLiteral("بانادول"), QStringLiteral("500 ملغ"), "6221001", 1000);
        brufen = item(QStringLiteral("بروفين"), QStringLiteral("400 ملغ"), "6221002", 2500);
        fx->setRole(role, permissions);
        host = std::make_unique<QWidget>();
        host->resize(1200, 800);
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }

    // An item of 10 units a pack at `price`, with 500 units bought at 40 % of it.
    Row item(const QString& name, const QString& strength, const char* barcode, double price)
    {
        const QString id = ph->saveItem({ { "name", name }, { "strength", strength }, { "barcode", barcode },
                                          { "pack_units", 10 }, { "sell_price", price }, { "cost_price", price * 0.4 } });
        ph->addStock(*db().find("ph_items", id), "B-1", "2027-06-28", 500, price * 0.4);
        return *db().find("ph_items", id);
    }

    QString sell(const Row& it, qint64 packs, const QString& method = QStringLiteral("cash"))
    {
        return ph->sell({ Pharmacy::CartLine { it, QStringLiteral("pack"), packs, desk::n(it.value("sell_price")) } }, {},
                        method, std::nullopt, 0);
    }

    desk::LocalDb& db() { return fx->db(); }

    // The form dialog open over `owner`, once it is the active window.
    desk::FormDialog* dialog(QWidget* owner)
    {
        desk::FormDialog* d = nullptr;
        waitFor([&] {
            d = owner->findChild<desk::FormDialog*>();
            return d && d->isVisible() && QApplication::activeWindow() == d;
        });
        return d;
    }

    template <class T>
    static T* named(QWidget* in, const char* name)
    {
        return in->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<desk::testing::SignedInDesk> fx;
    std::shared_ptr<Pharmacy> ph;
    std::unique_ptr<QWidget> host;
    Row panadol, brufen;
};

} // namespace pharmacy::test
