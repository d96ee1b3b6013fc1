// The counter inside the program's shell: its cart across sections and a lock, its columns
// at every window width.
#include "pharmacy/ui/screens/pos/tests/pos_fixture.h"

#include "desk/ui/shell/desk_shell.h"
#include "pharmacy/ui/pharmacy_app.h"
#include "pharmacy/ui/screens/pos/cart_view.h"

#include <QLabel>
#include <QStyle>

namespace pharmacy::test {
namespace {

// The program's window shown and active, at the counter.
void showTheCounter(pharmacy::PharmacyApp& app)
{
    app.resize(1366, 820);
    app.show();
    QApplication::setActiveWindow(&app);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app));
    app.shell()->goTo("البيع");
}

// ---- The cart across sections and a lock ----

TEST(CounterInTheShell, TheCartStaysAcrossSectionsAndALockOfTheSameCashier)
{
    desk::Clock::pin(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime));
    SignedInDesk fx;
    {
        Pharmacy ph(fx.desk());
        const QString id = ph.saveItem({ { "name", "Panadol" }, { "barcode", "6221001" }, { "sell_price", 1000 } });
        ph.addStock(*fx.db().find("ph_items", id), "", "", 10, 500);
    }
    pharmacy::PharmacyApp app(fx.desk());
    ASSERT_NO_FATAL_FAILURE(showTheCounter(app));
    const auto counter = [&]() -> PosScreen* { return app.findChild<PosScreen*>(); };
    ASSERT_NE(counter(), nullptr);
    ASSERT_TRUE(eventually([&] { return counter()->searchBox()->hasFocus(); }));
    QTest::keyClicks(counter()->searchBox(), "6221001");
    QTest::keyClick(counter()->searchBox(), Qt::Key_Return);
    QTest::keyClicks(counter()->searchBox(), "6221001");
    QTest::keyClick(counter()->searchBox(), Qt::Key_Return);
    ASSERT_EQ(counter()->cart().lines().size(), 1);

    // Another section and back with F2: the same cart, and the search box types again.
    QTest::keyClick(counter()->searchBox(), Qt::Key_F1);
    EXPECT_FALSE(counter()->isVisible());
    QTest::keyClick(app.shell()->currentPage(), Qt::Key_F2);
    EXPECT_EQ(counter()->cart().lines().size(), 1);
    EXPECT_EQ(counter()->cart().lines()[0].qty, 2);
    ASSERT_TRUE(eventually([&] { return counter()->searchBox()->hasFocus(); }));

    // Locked and signed in again by the same cashier: the cart is back.
    fx->lock();
    ASSERT_TRUE(eventually([&] { return !counter(); }));
    fx->setUser({ { "id", SignedInDesk::kUserId }, { "name", "أحمد" } });
    fx->setStage(desk::Stage::ready);
    emit fx->changed();
    ASSERT_TRUE(eventually([&] { return app.shell(); }));
    app.shell()->goTo("البيع");
    ASSERT_NE(counter(), nullptr);
    ASSERT_EQ(counter()->cart().lines().size(), 1);
    EXPECT_EQ(counter()->cart().lines()[0].qty, 2);

    // Another cashier signs in: the cart is not theirs.
    fx->lock();
    ASSERT_TRUE(eventually([&] { return !counter(); }));
    fx->setUser({ { "id", 2 }, { "name", "سارة" } });
    fx->setStage(desk::Stage::ready);
    emit fx->changed();
    ASSERT_TRUE(eventually([&] { return app.shell(); }));
    app.shell()->goTo("البيع");
    ASSERT_NE(counter(), nullptr);
    EXPECT_TRUE(counter()->cart().isEmpty());
    desk::Clock::unpin();
}

TEST(CounterInTheShell, TheCartHeadingsLineUpWithTheirColumnsAtEveryWindowWidth)
{
    desk::Clock::pin(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::LocalTime));
    SignedInDesk fx;
    QStringList codes;
    {
        Pharmacy ph(fx.desk());
        for (int k = 0; k < 12; ++k) {
            codes << QString::number(6221100 + k);
            const QString id = ph.saveItem({ { "name", QStringLiteral("Panadol Advance %1").arg(k) }, { "generic_name", "Paracetamol" },
                                             { "strength", "500 mg" }, { "barcode", codes.last() }, { "pack_units", 20 },
                                             { "strip_units", k % 2 ? 10 : 0 }, { "sell_price", 12500 } });
            ph.addStock(*fx.db().find("ph_items", id), "", "", 100, 500);
        }
    }
    pharmacy::PharmacyApp app(fx.desk());
    ASSERT_NO_FATAL_FAILURE(showTheCounter(app));
    PosScreen* counter = app.findChild<PosScreen*>();
    ASSERT_NE(counter, nullptr);
    const auto scan = [&](const QString& code) {
        QTest::keyClicks(counter->searchBox(), code);
        QTest::keyClick(counter->searchBox(), Qt::Key_Return);
    };
    pharmacy::CartView* view = counter->cartView();
    const auto span = [view](const QWidget* w) {
        const QPoint at = w->mapTo(view, QPoint(0, 0));
        return std::pair { at.x(), at.x() + w->width() };
    };
    const auto check = [&] {
        for (const pharmacy::CartRow* row : view->rows()) {
            const QList<QWidget*> columns = row->columns();
            ASSERT_EQ(columns.size(), view->headings().size());
            for (qsizetype k = 0; k < columns.size(); ++k) {
                const auto* heading = qobject_cast<const QLabel*>(view->headings()[k]);
                SCOPED_TRACE(heading->text().toStdString());
                // A narrow cart puts the middle columns on a second line, without headings.
                if (heading->isHidden())
                    continue;
                EXPECT_EQ(span(heading), span(columns[k]));
                // Each column's content starts at its right-hand side, and so does its heading.
                EXPECT_TRUE(QStyle::visualAlignment(heading->layoutDirection(), heading->alignment()) & Qt::AlignRight);
            }
        }
    };

    const auto lined = [&] {
        for (const pharmacy::CartRow* row : view->rows()) {
            const QList<QWidget*> columns = row->columns();
            for (qsizetype k = 0; k < columns.size() && k < view->headings().size(); ++k)
                if (!view->headings()[k]->isHidden() && span(view->headings()[k]) != span(columns[k]))
                    return false;
        }
        return true;
    };

    // From the window's smallest width to a wide screen's, a short cart and one that scrolls.
    for (const int lines : { 2, 12 }) {
        while (counter->cart().size() < lines)
            scan(codes[counter->cart().size()]);
        for (const int width : { 1100, 1180, 1280, 1366, 1440, 1600, 1920, 1366, 1100 }) {
            SCOPED_TRACE(QStringLiteral("%1 lines, %2 wide").arg(lines).arg(width).toStdString());
            app.resize(width, 820);
            ASSERT_TRUE(eventually([&] { return app.width() == width; }, 1000)) << app.width();
            // The layout settles through posted events: on a busy machine later than a moment.
            eventually(lined, 2000);
            EXPECT_LE(counter->mapTo(&app, QPoint(counter->width(), 0)).x(), app.width());
            check();
        }
    }
    desk::Clock::unpin();
}

} // namespace
} // namespace pharmacy::test
