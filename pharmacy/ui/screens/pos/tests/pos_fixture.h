#pragma once

// The counter driven as a cashier drives it: a scanner typing codes and Enter, names
// typed into the search box, arrow keys, the shortcuts, the cart's chips and fields and
// the payment panel, reading what the screen and its messages show. `Counter` is a
// counter over a signed-in pharmacy with four stocked items, a customer and a catalogue
// drug, at noon of a fixed day; the customer chooser and the printer are the test's own.

#include "pharmacy/ui/screens/pos/pos_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/user_error.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/search_box.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/screens/pos/done_dialog.h"
#include "pharmacy/ui/screens/pos/payment_panel.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace pharmacy::test {

using desk::Row;
using desk::testing::SignedInDesk;
using pharmacy::testing::eventually;
using pharmacy::testing::typeText;

class Counter : public ::testing::Test
{
protected:
    void SetUp() override { desk::Clock::pin(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime)); }
    void TearDown() override
    {
        screen.reset();
        ph.reset();
        fx.reset();
        desk::Clock::unpin();
    }

    // The pharmacy's shelves, put in place by the owner; then the cashier of the test.
    void open(const QString& role = QStringLiteral("owner"), const std::optional<QStringList>& permissions = {},
              PosScreen::Hooks hooks = {})
    {
        screen.reset(); // before the session it keeps its cart with
        ph.reset();
        fx = std::make_unique<SignedInDesk>();
        ph = std::make_shared<Pharmacy>(fx->desk());
        panadol = item("Panadol", "6221001", 20, 10, 1000, 200);
        brufen = item("Brufen", "6221002", 1, 0, 500, 20);
        zyrtec = item("Zyrtec", "6221003", 10, 0, 700, 0);
        item("Panadol Extra", "6221004", 20, 10, 1500, 40);
        drug("d-9", "Ventolin", "6229999", 4200);
        customer = *fx->db().find("ph_customers", fx->db().insert("ph_customers", { { "name", "أبو سامر" } }));
        fx->setRole(role, permissions);
        if (!hooks.chooseCustomer)
            hooks.chooseCustomer = [this](QWidget*, std::shared_ptr<Pharmacy>) -> QCoro::Task<std::optional<Row>> {
                ++chooserOpened;
                co_return chosen;
            };
        if (!hooks.print)
            hooks.print = [this](const QString& saleId) {
                printed << saleId;
                if (!printFailure.isEmpty())
                    throw desk::UserError(printFailure);
            };
        screen = std::make_unique<PosScreen>(ph, hooks);
        screen->resize(1280, 800);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        ASSERT_TRUE(eventually([&] { return screen->searchBox()->hasFocus(); }));
    }

    Row item(const QString& name, const QString& barcode, int pack, int strip, double price, qint64 units)
    {
        Row values { { "name", name }, { "generic_name", "Paracetamol" }, { "strength", "500 mg" }, { "barcode", barcode },
                     { "pack_units", pack }, { "sell_price", price }, { "cost_price", price * 0.7 }, { "shelf", "A3" } };
        if (strip > 0)
            values.insert("strip_units", strip);
        const QString id = ph->saveItem(values);
        Row row = *fx->db().find("ph_items", id);
        if (units > 0)
            ph->addStock(row, "B-1", "2027-06-28", units, price * 0.7);
        return *fx->db().find("ph_items", id);
    }

    void drug(const QString& id, const QString& name, const QString& barcode, double price)
    {
        pharmacy::testing::placeRow(fx->db(), "drugs",
                                    { { "id", id }, { "name", name }, { "generic_name", "Salbutamol" }, { "strength", "100 mcg" },
                                      { "form_label", "بخاخ" }, { "manufacturer", "GSK" }, { "barcode", barcode }, { "pack_units", 1 },
                                      { "price", price }, { "rx_only", 1 },
                                      { "search", desk::DrugSearch::normalize(name + " salbutamol gsk " + barcode) },
                                      { "skey", desk::DrugSearch::skeleton(name + " Salbutamol") } });
    }

    desk::SearchBox* search() { return screen->searchBox(); }
    pharmacy::PaymentPanel* panel() { return screen->paymentPanel(); }
    const QList<Pharmacy::CartLine>& lines() { return screen->cart().lines(); }

    void scan(const QString& code)
    {
        QTest::keyClicks(search(), code);
        QTest::keyClick(search(), Qt::Key_Return);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen.get(), Qt::Key(k), mods);
    }
    void typeInto(desk::Field* f, const QString& text)
    {
        f->lineEdit()->setFocus();
        f->lineEdit()->selectAll();
        QTest::keyClick(f->lineEdit(), Qt::Key_Delete);
        typeText(f->lineEdit(), text);
    }
    QString toast()
    {
        QWidget* strip = desk::currentToast(screen.get());
        return strip && strip->isVisible() ? strip->property("message").toString() : QString();
    }
    void dismissToast()
    {
        if (QWidget* strip = desk::currentToast(screen.get()))
            strip->hide();
    }
    qint64 sales() { return pharmacy::testing::rowCount(fx->db(), "ph_sales"); }
    Row lastSale() { return pharmacy::testing::firstOf(fx->db(), "ph_sales", {}, {}, "number DESC").value_or(Row()); }
    // The question the counter asks (desk::confirm), once it shows; none when it never does.
    QDialog* question()
    {
        QDialog* asked = nullptr;
        eventually([&] {
            asked = screen->findChild<QDialog*>(QStringLiteral("deskConfirm"));
            return asked && asked->isVisible();
        });
        return asked && asked->isVisible() ? asked : nullptr;
    }
    // A new counter over the same session, shown.
    void reopen(PosScreen::Hooks hooks)
    {
        screen = std::make_unique<PosScreen>(ph, std::move(hooks));
        screen->resize(1280, 800);
        screen->show();
    }
    // The program ends unexpectedly: the cart in memory is gone, its draft stays; the next
    // counter offers it back and the cashier takes it.
    void restartAndTakeTheDraft(PosScreen::Hooks hooks)
    {
        screen.reset();
        delete fx->desk().findChild<QObject*>(QStringLiteral("keptCart"));
        reopen(std::move(hooks));
        QDialog* offer = question();
        ASSERT_NE(offer, nullptr);
        offer->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    }
    pharmacy::DoneDialog* done() { return screen->doneDialog(); }
    void closeDone()
    {
        ASSERT_NE(done(), nullptr);
        QTest::keyClick(done()->focusWidget() ? done()->focusWidget() : done(), Qt::Key_Return);
        ASSERT_TRUE(eventually([&] { return !done(); }));
        // As the desktop does when a dialog closes: the counter's window is active again.
        QApplication::setActiveWindow(screen.get());
        ASSERT_TRUE(eventually([&] { return QApplication::activeWindow() == screen.get(); }));
    }

    std::unique_ptr<SignedInDesk> fx;
    std::shared_ptr<Pharmacy> ph;
    std::unique_ptr<PosScreen> screen;
    Row panadol, brufen, zyrtec, customer;
    std::optional<Row> chosen;
    int chooserOpened = 0;
    QStringList printed;
    QString printFailure;
};

} // namespace pharmacy::test
