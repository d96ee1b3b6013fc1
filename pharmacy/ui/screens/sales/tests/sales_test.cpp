// The sales history as the pharmacist uses it: the day moved back and forth or picked,
// the day's cards and list, a sale opened, printed and returned, with the messages the
// screen shows.
#include "pharmacy/core/testing/ledger_probe.h"
#include "pharmacy/ui/screens/sales/sales_screen.h"

#include "desk/core/db/local_db.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/print/tests/pdf_reading.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/chip.h"
#include "desk/ui/kit/data_list.h"
#include "desk/ui/kit/live.h"
#include "desk/ui/kit/date_picker.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/stat_card.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/shell/desk_page.h"
#include "desk/ui/theme/theme.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/receipt/receipt.h"
#include "pharmacy/ui/screens/sales/return_dialog.h"
#include "pharmacy/ui/screens/sales/sale_dialog.h"
#include "pharmacy/ui/testing/screen_fixtures.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using desk::Row;
using desk::Rows;
using desk::testing::SignedInDesk;
using namespace pharmacy;
using pharmacy::testing::eventually;

namespace {

const QDateTime kNow = pharmacy::testing::kNoon;

void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QString money(double amount) { return desk::Money::fmt(amount); }

// The label–value lines of a sale dialog, in order.
QList<std::pair<QString, QString>> amounts(QWidget* dialog)
{
    QList<std::pair<QString, QString>> out;
    for (QWidget* kv : dialog->findChildren<QWidget*>(QStringLiteral("kv")))
        out.append({ kv->findChild<QLabel*>(QStringLiteral("kvLabel"))->text(),
                     kv->findChild<QLabel*>(QStringLiteral("kvValue"))->text() });
    return out;
}

// How far from the label's right edge its text is drawn, in pixels.
int rightGap(QLabel* l)
{
    const QImage image = l->grab().toImage();
    const QColor background = image.pixelColor(image.width() - 1, 0);
    for (int x = image.width() - 1; x >= 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) != background)
                return int((image.width() - 1 - x) / image.devicePixelRatio());
    return l->width();
}

class Sales : public pharmacy::testing::NoonTest
{
protected:
    void SetUp() override
    {
        NoonTest::SetUp();
        // 20 units a pack at 2,000: 100 a unit; a second item sold by the pack of one.
        panadol = stock("Panadol", "500 mg", 20, 2000, 400);
        brufen = stock("Brufen", "400 mg", 1, 500, 50);
        customer = fx->db().insert("ph_customers", { { "name", QStringLiteral("أبو سامر") }, { "balance", 0 } });
    }

    void TearDown() override
    {
        screen.reset();
        NoonTest::TearDown();
    }

    Row stock(const QString& name, const QString& strength, int pack, double price, qint64 units)
    {
        const QString id = ph->saveItem({ { "name", name }, { "strength", strength }, { "pack_units", pack }, { "sell_price", price } });
        ph->addStock(*fx->db().find("ph_items", id), "B-1", "2027-06-30", units, price / 2);
        return *fx->db().find("ph_items", id);
    }

    // A sale recorded by the owner `daysAgo` days before today at `time`.
    QString sell(QList<Pharmacy::CartLine> lines, std::optional<double> paid = std::nullopt, const QString& customerId = {},
                 int daysAgo = 0, QTime time = QTime(10, 0), double discount = 0)
    {
        desk::Clock::pin(QDateTime(kNow.date().addDays(-daysAgo), time, Qt::LocalTime));
        const QString id = ph->sell(lines, customerId, "cash", paid, discount);
        desk::Clock::pin(kNow);
        return id;
    }

    static Pharmacy::CartLine line(const Row& item, qint64 qty, const QString& unit = "pack")
    {
        return { item, unit, qty, Pharmacy::priceFor(item, unit) };
    }

    void open(const QString& role = "owner", const std::optional<QStringList>& permissions = std::nullopt)
    {
        fx->setRole(role, permissions);
        screen = std::make_unique<SalesScreen>(ph);
        screen->resize(1100, 760);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
        settle();
    }

    // Lets the live list load what the database holds now.
    void settle()
    {
        QTest::qWait(desk::LiveBase::kCoalesceMs * 2);
        ASSERT_TRUE(eventually([&] { return screen->list()->isVisible() || screen->list()->showingEmpty(); }));
        QTest::qWait(20);
    }

    QStringList column(int c)
    {
        QStringList out;
        for (const desk::CellRow& row : screen->list()->rows())
            out << row[c].text;
        return out;
    }

    SaleDialog* openRow(int row)
    {
        QTest::mouseClick(screen->list()->view()->viewport(), Qt::LeftButton, {}, screen->list()->rowRect(row).center());
        SaleDialog* d = nullptr;
        eventually([&] {
            d = screen->findChild<SaleDialog*>();
            return d && d->isVisible();
        });
        return d;
    }

    desk::FormDialog* returnForm()
    {
        desk::FormDialog* d = nullptr;
        eventually([&] {
            d = screen->findChild<desk::FormDialog*>();
            return d && d->isVisible();
        });
        return d;
    }

    // The unit chip labelled `label` of a return dialog's first line.
    static desk::Chip* chipOf(QWidget* form, const QString& label)
    {
        for (desk::Chip* chip : form->findChildren<desk::Chip*>(QStringLiteral("returnUnit")))
            if (chip->text() == label)
                return chip;
        ADD_FAILURE() << "no unit " << label.toStdString();
        return nullptr;
    }

    QString toastText()
    {
        QWidget* strip = desk::currentToast(screen.get());
        return strip ? strip->property("message").toString() : QString();
    }

    std::unique_ptr<SalesScreen> screen;
    Row panadol, brufen;
    QString customer;
};

} // namespace

TEST_F(Sales, NextDayOnlyWhileTheShownDayIsMoreThanTwentyHoursBack)
{
    struct Case
    {
        qint64 secondsBack;
        bool forward;
    };
    const Case cases[] = { { 0, false }, { 72'000, false }, { 72'001, true }, { 86'400, true }, { -3'600, false } };
    for (const Case& c : cases)
        EXPECT_EQ(SalesScreen::canGoForward(kNow.addSecs(-c.secondsBack), kNow), c.forward) << c.secondsBack;
}

TEST_F(Sales, TheDayMovesBackAndForwardButNeverPastToday)
{
    sell({ line(panadol, 1) }, std::nullopt, {}, 1);
    sell({ line(brufen, 2) });
    open();
    EXPECT_EQ(screen->subtitle(), desk::longDate(kNow));
    EXPECT_EQ(screen->dateButton()->text(), QStringLiteral("2026/03/10"));
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    EXPECT_EQ(screen->nextButton()->toolTip(), QStringLiteral("اليوم التالي"));
    EXPECT_EQ(screen->previousButton()->toolTip(), QStringLiteral("اليوم السابق"));
    EXPECT_EQ(column(4), QStringList { money(1000) });

    QTest::mouseClick(screen->previousButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(screen->nextButton()->isEnabled());
    EXPECT_EQ(screen->dateButton()->text(), QStringLiteral("2026/03/09"));
    EXPECT_EQ(screen->subtitle(), desk::longDate(kNow.addDays(-1)));
    EXPECT_TRUE(eventually([&] { return column(4) == QStringList { money(2000) }; }));

    QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    EXPECT_TRUE(eventually([&] { return column(4) == QStringList { money(1000) }; }));
    screen->nextDay(); // refused on today
    EXPECT_EQ(screen->day().date(), kNow.date());

    // Left open past midnight, the next reload offers the new day.
    screen->previousDay();
    settle();
    desk::Clock::pin(kNow.addDays(1));
    screen->nextDay();
    settle();
    EXPECT_EQ(screen->day().date(), kNow.date());
    EXPECT_TRUE(screen->nextButton()->isEnabled());
}

TEST_F(Sales, APickedDayIsShownAndOnlyDaysFrom2024ToTodayArePickable)
{
    sell({ line(panadol, 3) }, std::nullopt, {}, 40);
    open();
    QTest::mouseClick(screen->dateButton(), Qt::LeftButton);
    desk::DatePicker* picker = nullptr;
    ASSERT_TRUE(eventually([&] {
        picker = screen->findChild<desk::DatePicker*>();
        return picker && picker->isVisible();
    }));
    QCalendarWidget* calendar = picker->calendar();
    EXPECT_EQ(calendar->selectedDate(), kNow.date());
    EXPECT_EQ(calendar->minimumDate(), QDate(2024, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), kNow.date());
    picker->pick(kNow.date().addDays(1)); // beyond today: nothing happens
    EXPECT_TRUE(picker->isVisible());

    // Keys: move a week back and pick it with Enter; then pick the day of the old sale.
    QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Up);
    QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return screen->day().date() == kNow.date().addDays(-7); }));
    settle();
    EXPECT_TRUE(screen->list()->showingEmpty());
    EXPECT_EQ(screen->findChild<desk::EmptyState*>()->title(), QStringLiteral("لا مبيعات في هذا اليوم"));

    QTest::mouseClick(screen->dateButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        picker = screen->findChild<desk::DatePicker*>();
        return picker && picker->isVisible() && picker->calendar()->selectedDate() == kNow.date().addDays(-7);
    }));
    picker->pick(kNow.date().addDays(-40));
    settle();
    EXPECT_TRUE(eventually([&] { return column(4) == QStringList { money(6000) }; }));
    EXPECT_TRUE(screen->nextButton()->isEnabled());
}

TEST_F(Sales, ListRowsAndBadges)
{
    // Paid to within 0.001 of its total: the method, not a debt.
    const QString nearly = sell({ line(panadol, 1) }, 1999.9995, {}, 0, QTime(9, 5));
    const QString onCredit = sell({ line(brufen, 4) }, 500, customer, 0, QTime(9, 30));
    sell({ line(brufen, 1) }, std::nullopt, {}, 0, QTime(11, 45));
    ASSERT_LT(desk::n(fx->db().find("ph_sales", nearly)->value("paid")), 2000);
    open();

    ASSERT_EQ(screen->list()->rowCount(), 3);
    EXPECT_EQ(column(1), (QStringList { "11:45", "09:30", "09:05" }));
    EXPECT_EQ(column(2), (QStringList { QStringLiteral("زبون نقدي"), QStringLiteral("أبو سامر"), QStringLiteral("زبون نقدي") }));
    const QList<desk::CellRow>& rows = screen->list()->rows();
    EXPECT_EQ(rows[2][3].text, QStringLiteral("نقداً"));
    EXPECT_EQ(rows[2][3].color, desk::color::success);
    EXPECT_EQ(rows[1][3].text, QStringLiteral("دين ") + money(1500));
    EXPECT_EQ(rows[1][3].color, desk::color::warning);
    EXPECT_EQ(rows[1][0].text, QString::number(desk::i(fx->db().find("ph_sales", onCredit)->value("number"))));
    EXPECT_TRUE(rows[1][4].bold);

    // The owner sees four cards; profit is the day's earnings.
    const QList<desk::StatCard*> cards = screen->cards();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards[0]->value(), "3");
    EXPECT_EQ(cards[1]->value(), money(4500));
    EXPECT_EQ(cards[2]->value(), money(4500 - 1000 - 1000 - 250)); // packs cost half their price
    EXPECT_EQ(cards[3]->value(), money(1500));
}

TEST_F(Sales, TheSearchFindsSalesOfEveryDayAndTheDaysStayAtHand)
{
    pharmacy::testing::overwrite(fx->db(), "ph_customers", customer, { { "phone", "0944 123 456" } });
    const QString month = sell({ line(panadol, 1) }, 0, customer, 30, QTime(9, 0));
    const QString brufens = sell({ line(brufen, 2) }, std::nullopt, {}, 2, QTime(10, 0));
    const QString today = sell({ line(panadol, 2), line(brufen, 1) }, 1000, customer, 0, QTime(11, 0));
    sell({ line(panadol, 1) }, std::nullopt, {}, 0, QTime(12, 0));
    const auto number = [&](const QString& id) { return QString::number(desk::i(fx->db().find("ph_sales", id)->value("number"))); };
    open();
    ASSERT_EQ(screen->list()->rowCount(), 2);

    const struct
    {
        QString typed;
        QStringList numbers; // newest first
    } cases[] = {
        { QStringLiteral("أبو سامر"), { number(today), number(month) } },
        { QStringLiteral("123 456"), { number(today), number(month) } },
        { QStringLiteral("brufen"), { number(today), number(brufens) } },
        { number(brufens), { number(brufens) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        screen->searchBox()->setFocus();
        screen->searchBox()->selectAll();
        typeText(screen->searchBox(), c.typed);
        ASSERT_TRUE(eventually([&] { return screen->list()->isVisible() && column(0) == c.numbers; }))
            << column(0).join(' ').toStdString();
        // Sales of other days: their dates over their times; the day's cards make way for a count.
        EXPECT_FALSE(screen->list()->rows().last()[1].sub.isEmpty());
        EXPECT_TRUE(screen->cards().isEmpty());
        EXPECT_TRUE(screen->searchCaption()->isVisible());
        EXPECT_EQ(screen->searchCaption()->text(), QStringLiteral("الفواتير المطابقة: ") + QString::number(c.numbers.size()));
        EXPECT_TRUE(screen->previousButton()->isVisible());
    }
    const QDateTime soldAt = desk::parseUtc(fx->db().find("ph_sales", brufens)->value("sold_at"));
    EXPECT_EQ(screen->list()->rows().first()[1].text, desk::dateFmt(soldAt));
    EXPECT_EQ(screen->list()->rows().first()[1].sub, desk::timeFmt(soldAt));

    // Nothing found: said so.
    screen->searchBox()->selectAll();
    typeText(screen->searchBox(), QStringLiteral("zzz"));
    ASSERT_TRUE(eventually([&] { return screen->list()->showingEmpty(); }));
    EXPECT_EQ(screen->list()->findChild<desk::EmptyState*>()->title(), QStringLiteral("لا مبيعات تطابق البحث"));

    // A day chosen: its sales again, the search cleared.
    screen->searchBox()->selectAll();
    typeText(screen->searchBox(), QStringLiteral("أبو"));
    ASSERT_TRUE(eventually([&] { return column(0).size() == 2; }));
    QTest::mouseClick(screen->previousButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(screen->searchBox()->text(), "");
    EXPECT_TRUE(eventually([&] { return screen->list()->showingEmpty(); })); // nothing yesterday
    EXPECT_EQ(screen->list()->findChild<desk::EmptyState*>()->title(), QStringLiteral("لا مبيعات في هذا اليوم"));
    EXPECT_EQ(screen->cards().size(), 4);
    EXPECT_FALSE(screen->searchCaption()->isVisible());
}

TEST_F(Sales, AScannedReceiptOpensItsSale)
{
    const QString old = sell({ line(panadol, 1) }, std::nullopt, customer, 12, QTime(9, 0));
    sell({ line(brufen, 1) });
    open();
    // The receipt as printed, its barcode read off the page as a scanner reads it.
    const QByteArray pdf = desk::DeskPrint(fx->desk()).build(saleDoc(*ph, old));
    const QStringList scanned = desk::testing::readCode128(desk::testing::pdfImage(pdf));
    ASSERT_EQ(scanned.size(), 1);
    screen->searchBox()->setFocus();
    QTest::keyClicks(screen->searchBox(), scanned.first());
    ASSERT_TRUE(eventually([&] { return column(0) == QStringList { scanned.first() }; }));
    QTest::keyClick(screen->searchBox(), Qt::Key_Return);
    SaleDialog* d = nullptr;
    ASSERT_TRUE(eventually([&] {
        d = screen->findChild<SaleDialog*>();
        return d && d->isVisible();
    }));
    EXPECT_EQ(desk::s(d->sale().value("id")), old);
    ASSERT_NE(d->returnButton(), nullptr);
}

// A day reads the same here as on the home page, the till and the reports: sales net
// of their returns, with the returns beside.
TEST_F(Sales, TheDaysSalesAreNetOfReturnsWithTheReturnsBeside)
{
    const QString id = sell({ line(panadol, 2) }); // 4,000
    sell({ line(brufen, 3) });                      // 1,500
    ph->returnItems(id, { { desk::s(ph->saleLines(id)[0]["id"]), 10 } }); // 10 units of 40: 1,000 back
    open();
    const QList<desk::StatCard*> cards = screen->cards();
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards[1]->value(), money(4500));
    EXPECT_EQ(cards[1]->value(), money(ph->todayFigures().sales));
    EXPECT_EQ(cards[1]->value(), money(ph->report(1).sales));
    QStringList notes;
    for (QLabel* l : cards[1]->findChildren<QLabel*>())
        if (l->isVisible())
            notes << l->text();
    EXPECT_TRUE(notes.contains(QStringLiteral("بعد مرتجع ") + money(1000))) << notes.join(" | ").toStdString();
    EXPECT_EQ(cards[2]->value(), money((4000 - 1000 - 1500) + (1500 - 750))); // packs cost half their price
}

TEST_F(Sales, ACashierWithoutReportsSeesThreeCardsWithoutProfit)
{
    sell({ line(panadol, 1) });
    open("assistant"); // the default set: discount, credit, returns, till
    ASSERT_EQ(screen->cards().size(), 3);
    for (QLabel* l : screen->findChildren<QLabel*>()) {
        if (l->isVisible()) {
            EXPECT_NE(l->text(), QStringLiteral("الربح"));
        }
    }
}

TEST_F(Sales, TheSaleDialogShowsTheSaleInFull)
{
    const QString id = sell({ line(panadol, 2), line(panadol, 3, "unit"), line(brufen, 1) }, 3000, customer, 0, QTime(9, 5), 200);
    open();
    SaleDialog* d = openRow(0);
    ASSERT_NE(d, nullptr);
    const qint64 number = desk::i(fx->db().find("ph_sales", id)->value("number"));
    EXPECT_EQ(d->findChild<QLabel*>("saleTitle")->text(), QStringLiteral("فاتورة رقم ") + QString::number(number));
    EXPECT_EQ(d->findChild<QLabel*>("saleTime")->text(), QStringLiteral("2026/03/10  09:05"));
    EXPECT_EQ(d->findChild<QLabel*>("saleCustomer")->text(), QStringLiteral("الزبون: أبو سامر"));
    QStringList names, qty, totals;
    for (QLabel* l : d->findChildren<QLabel*>("lineName"))
        names << l->text();
    for (QLabel* l : d->findChildren<QLabel*>("lineQty"))
        qty << l->text();
    for (QLabel* l : d->findChildren<QLabel*>("lineTotal"))
        totals << l->text();
    EXPECT_EQ(names, (QStringList { "Panadol 500 mg", "Panadol 500 mg", "Brufen 400 mg" }));
    // Latin names line up with the right edge, where the page's texts begin.
    for (QLabel* l : d->findChildren<QLabel*>("lineName"))
        EXPECT_LE(rightGap(l), 3) << l->text().toStdString();
    EXPECT_EQ(qty, (QStringList { QStringLiteral("علبتان × ") + money(2000), QStringLiteral("3 حبات × ") + money(100),
                                  QStringLiteral("علبة واحدة × ") + money(500) }));
    EXPECT_EQ(totals, (QStringList { money(4000), money(300), money(500) }));
    const QList<std::pair<QString, QString>> expected {
        { QStringLiteral("الحسم"), QStringLiteral("\u2066-200\u2069 ل.س") },
        { QStringLiteral("الإجمالي"), money(4600) },
        { QStringLiteral("المدفوع"), money(3000) + QStringLiteral(" — نقداً") },
        { QStringLiteral("على الحساب"), money(1600) },
        { QStringLiteral("البائع"), fx->desk().memberName(fx->desk().userId()) },
    };
    EXPECT_EQ(amounts(d), expected);

    // Printing leaves the dialog open; the receipt went to the printer.
    QTest::mouseClick(d->printButton(), Qt::LeftButton);
    EXPECT_EQ(fx->platform().dialogJobs.size() + fx->platform().directJobs.size(), 1);
    EXPECT_TRUE(d->isVisible());
    QTest::mouseClick(d->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return screen->findChild<SaleDialog*>() == nullptr; }));

    EXPECT_EQ(showSale(screen.get(), ph, "no-such-sale"), nullptr);
}

TEST_F(Sales, AFullyReturnedSaleOffersNoReturnAPartlyReturnedOneListsWhatIsLeft)
{
    const QString full = sell({ line(brufen, 2) }, std::nullopt, {}, 0, QTime(9, 0));
    const QString part = sell({ line(panadol, 1), line(brufen, 3) }, std::nullopt, {}, 0, QTime(10, 0));
    const Rows fullLines = ph->saleLines(full);
    const Rows partLines = ph->saleLines(part);
    ph->returnItems(full, { { desk::s(fullLines[0]["id"]), 2 } });
    ph->returnItems(part, { { desk::s(partLines[0]["id"]), 5 }, { desk::s(partLines[1]["id"]), 3 } });
    open();

    SaleDialog* d = openRow(1); // the older sale, fully returned
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->returnButton(), nullptr);
    EXPECT_EQ(amounts(d).last(), std::make_pair(QStringLiteral("البائع"), fx->desk().memberName(fx->desk().userId())));
    EXPECT_TRUE(amounts(d).contains(std::make_pair(QStringLiteral("مرتجع"), money(1000))));
    d->reject();
    ASSERT_TRUE(eventually([&] { return screen->findChild<SaleDialog*>() == nullptr; }));

    d = openRow(0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->returnButton(), nullptr);
    QTest::mouseClick(d->returnButton(), Qt::LeftButton);
    desk::FormDialog* form = returnForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("مرتجع من فاتورة ") + QString::number(desk::i(fx->db().find("ph_sales", part)->value("number"))));
    EXPECT_EQ(form->saveButton()->label(), QStringLiteral("تسجيل المرتجع"));
    const QList<QWidget*> lines = form->findChildren<QWidget*>("returnLine");
    ASSERT_EQ(lines.size(), 1); // Brufen is all back
    EXPECT_EQ(lines[0]->findChild<QLabel*>("returnSold")->text(), QStringLiteral("بيع علبة واحدة، أُرجع 5 حبات"));
    for (QLabel* l : lines[0]->findChildren<QLabel*>())
        EXPECT_LE(rightGap(l), 3) << l->text().toStdString(); // the Latin name as the Arabic line under it
    EXPECT_NE(form->findChild<desk::Field*>("returnUnits_" + desk::s(partLines[0]["id"])), nullptr);
    EXPECT_EQ(form->findChild<desk::Field*>("returnUnits_" + desk::s(partLines[1]["id"])), nullptr);
    EXPECT_TRUE(eventually([&] { return screen->findChild<SaleDialog*>() == nullptr; })); // the sale dialog closed
}

TEST_F(Sales, AReturnIsTypedInTheUnitTheLineWasSoldIn)
{
    // A box of 24 tablets in strips of 12, sold as two boxes.
    const Row box = stock("Augmentin", "1 g", 24, 24000, 96);
    pharmacy::testing::overwrite(fx->db(), "ph_items", desk::s(box.value("id")), { { "strip_units", 12 } });
    const QString id = sell({ line(*fx->db().find("ph_items", desk::s(box.value("id"))), 2) });
    open();
    returnDialog(screen.get(), ph, *fx->db().find("ph_sales", id), ph->saleLines(id));
    desk::FormDialog* form = returnForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->findChild<QLabel*>("returnSold")->text(), QStringLiteral("بيع علبتان"));
    QStringList offered;
    QString chosen;
    for (desk::Chip* chip : form->findChildren<desk::Chip*>(QStringLiteral("returnUnit"))) {
        offered << chip->text();
        if (chip->isChecked())
            chosen = chip->text();
    }
    EXPECT_EQ(offered, (QStringList { "علبة", "شريط", "حبة" }));
    EXPECT_EQ(chosen, "علبة");

    // More boxes than are left: refused, the dialog stays, nothing written.
    desk::Field* qty = form->findChildren<desk::Field*>().value(0);
    qty->setText("3");
    form->save();
    ASSERT_TRUE(eventually([&] { return !form->busy(); }));
    EXPECT_EQ(form->error(), QStringLiteral("بقي من Augmentin 1 g في هذه الفاتورة علبتان فقط."));
    EXPECT_EQ(pharmacy::testing::rowCount(fx->db(), "ph_movements", "type = 'return'"), 0);

    // One box: "1 علبة" is 24 tablets and its price.
    qty->setText("1");
    form->save();
    ASSERT_TRUE(eventually([&] { return screen->findChild<desk::FormDialog*>() == nullptr; }));
    EXPECT_EQ(toastText(), QStringLiteral("أعد للزبون ") + money(24000) + ".");
    EXPECT_EQ(desk::i(ph->saleLines(id)[0]["returned_units"]), 24);

    // Then a strip of the other box.
    returnDialog(screen.get(), ph, *fx->db().find("ph_sales", id), ph->saleLines(id));
    form = returnForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->findChild<QLabel*>("returnSold")->text(), QStringLiteral("بيع علبتان، أُرجع علبة واحدة"));
    form->findChildren<desk::Field*>().value(0)->setText("1");
    chipOf(form, "شريط")->click();
    form->save();
    ASSERT_TRUE(eventually([&] { return screen->findChild<desk::FormDialog*>() == nullptr; }));
    EXPECT_EQ(desk::i(ph->saleLines(id)[0]["returned_units"]), 36);
    EXPECT_EQ(desk::i(fx->db().find("ph_items", desk::s(box.value("id")))->value("stock_units")), 96 - 48 + 36);
}

TEST_F(Sales, AReturnWithoutQuantityIsRefusedAndNothingIsWritten)
{
    const QString id = sell({ line(panadol, 1), line(brufen, 2) });
    open();
    returnDialog(screen.get(), ph, *fx->db().find("ph_sales", id), ph->saleLines(id));
    desk::FormDialog* form = returnForm();
    ASSERT_NE(form, nullptr);
    const QList<desk::Field*> fields = form->findChildren<desk::Field*>();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0]->lineEdit()->placeholderText(), "0");

    for (const QString& typed : { QString(), QStringLiteral("0"), QStringLiteral("0.4") }) {
        fields[0]->setText(typed);
        fields[1]->setText(typed);
        form->save();
        ASSERT_TRUE(eventually([&] { return !form->busy(); }));
        EXPECT_EQ(form->error(), QStringLiteral("اكتب كمية المرتجع.")) << typed.toStdString();
        EXPECT_TRUE(form->isVisible());
    }
    EXPECT_EQ(pharmacy::testing::rowCount(fx->db(), "ph_movements", "type = 'return'"), 0);
}

TEST_F(Sales, ACashierReturningYesterdaysSaleKeepsTheDialogWithTheSameDayMessage)
{
    const QString id = sell({ line(panadol, 1) }, std::nullopt, {}, 1);
    open("assistant");
    screen->previousDay();
    settle();
    SaleDialog* d = openRow(0);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->returnButton(), nullptr);
    QTest::mouseClick(d->returnButton(), Qt::LeftButton);
    desk::FormDialog* form = returnForm();
    ASSERT_NE(form, nullptr);
    desk::Field* units = form->findChildren<desk::Field*>().value(0);
    ASSERT_NE(units, nullptr);
    ASSERT_TRUE(eventually([&] { return units->lineEdit()->hasFocus(); }));
    typeText(units->lineEdit(), QStringLiteral("٣")); // Arabic-Indic digits become Latin
    EXPECT_EQ(units->text(), "3");
    QTest::keyClick(form, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return !form->error().isEmpty(); }));
    EXPECT_EQ(form->error(), QStringLiteral("مرتجع فاتورة من يوم سابق يسجّله الصيدلي المسؤول."));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(desk::n(fx->db().find("ph_sales", id)->value("returned")), 0);
}

TEST_F(Sales, ARecordedReturnClosesTellsWhatToHandBackAndTheListFollows)
{
    struct Case
    {
        const char* what;
        std::optional<double> paid;
        bool withCustomer;
        qint64 units;
        QString toast;
    };
    // Panadol: 2,000 a pack of 20, so 100 a unit.
    const Case cases[] = {
        { "cash sale", std::nullopt, false, 5, QStringLiteral("أعد للزبون ") + money(500) + "." },
        { "credit sale", 0, true, 5, QStringLiteral("خُصم ") + money(500) + QStringLiteral(" من حساب الزبون.") },
        // Paid in full by a known customer: nothing is owed, the money goes back.
        { "customer paid in full", std::nullopt, true, 5, QStringLiteral("أعد للزبون ") + money(500) + "." },
        // 1,500 of 2,000 paid: 500 owed; returning 8 units (800) clears it and hands back 300.
        { "part paid", 1500, true, 8,
          QStringLiteral("خُصم ") + money(500) + QStringLiteral(" من حساب الزبون، وأعد له ") + money(300) + "." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = sell({ line(panadol, 1) }, c.paid, c.withCustomer ? customer : QString());
        open();
        SaleDialog* d = openRow(0);
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(d->returnButton(), Qt::LeftButton);
        desk::FormDialog* form = returnForm();
        ASSERT_NE(form, nullptr);
        desk::Field* units = form->findChildren<desk::Field*>().value(0);
        units->setText(QString::number(c.units));
        chipOf(form, "حبة")->click();
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return screen->findChild<desk::FormDialog*>() == nullptr; }));
        EXPECT_EQ(toastText(), c.toast);
        EXPECT_EQ(desk::i(ph->saleLines(id)[0]["returned_units"]), c.units);

        // The dialog opened again shows the return, with no reload asked for.
        d = openRow(0);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(amounts(d).contains(std::make_pair(QStringLiteral("مرتجع"), money(double(c.units) * 100))));
        d->reject();
        screen.reset();
    }
}

TEST_F(Sales, ThePageGoingClosesItsDialogsAndWritesNothing)
{
    const QString id = sell({ line(panadol, 1) });
    open();
    returnDialog(screen.get(), ph, *fx->db().find("ph_sales", id), ph->saleLines(id));
    desk::FormDialog* form = returnForm();
    ASSERT_NE(form, nullptr);
    form->findChildren<desk::Field*>().value(0)->setText("4");
    desk::closeDialogs(screen.get());
    screen.reset();
    QTest::qWait(50);
    EXPECT_EQ(pharmacy::testing::rowCount(fx->db(), "ph_movements", "type = 'return'"), 0);
}

TEST_F(Sales, ReturnToastWords)
{
    EXPECT_EQ(returnToast(false, 0, 450), QStringLiteral("أعد للزبون ") + money(450) + ".");
    EXPECT_EQ(returnToast(true, 450, 0), QStringLiteral("خُصم ") + money(450) + QStringLiteral(" من حساب الزبون."));
    EXPECT_EQ(returnToast(true, 0, 0), QStringLiteral("خُصم ") + money(0) + QStringLiteral(" من حساب الزبون."));
    EXPECT_EQ(returnToast(false, 0, 0), QStringLiteral("أعد للزبون ") + money(0) + ".");
}
