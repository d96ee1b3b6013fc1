// The counter's search box: its results as they are typed, the keys that choose among them,
// and a catalogue drug chosen there becoming one of the pharmacy's items.
#include "pharmacy/ui/screens/pos/tests/pos_fixture.h"

#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/pending.h"
#include "pharmacy/ui/screens/items/cell_button.h"
#include "pharmacy/ui/screens/pos/results_popup.h"

#include <functional>
#include <map>

namespace pharmacy::test {
namespace {

QCoro::Task<pharmacy::PosResults> whenResolved(std::shared_ptr<desk::Pending<pharmacy::PosResults>> pending)
{
    co_return co_await *pending;
}

// ---- The search box ----

TEST_F(Counter, ArrowsChooseAmongOwnItemsEnterAddsEscClears)
{
    open();
    QTest::keyClicks(search(), "panadol");
    ASSERT_TRUE(eventually([&] { return screen->results().items.size() == 2; }));
    EXPECT_TRUE(screen->resultsPopup()->isVisible());
    EXPECT_EQ(screen->selected(), 0);
    key(Qt::Key_Down);
    EXPECT_EQ(screen->selected(), 1);
    key(Qt::Key_Down);
    EXPECT_EQ(screen->selected(), 0); // wraps
    key(Qt::Key_Up);
    EXPECT_EQ(screen->selected(), 1);
    EXPECT_TRUE(screen->resultsPopup()->itemRows()[1]->isSelected());
    key(Qt::Key_Return);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(desk::s(lines()[0].item.value("name")), desk::s(screen->cart().lines()[0].item.value("name")));
    EXPECT_EQ(lines()[0].item.value("id"), pharmacy::testing::firstOf(fx->db(), "ph_items", "name = 'Panadol Extra'")->value("id"));
    EXPECT_FALSE(screen->resultsPopup()->isVisible());

    // A result row shows the stock and the price; Esc clears the text and the list.
    QTest::keyClicks(search(), "brufen");
    ASSERT_TRUE(eventually([&] { return screen->results().items.size() == 1; }));
    const desk::Cell& shown = screen->resultsPopup()->itemRows().first()->options().start;
    EXPECT_EQ(shown.pill, "20 علبة");
    EXPECT_EQ(shown.sub, "Paracetamol · رف A3");
    EXPECT_EQ(screen->resultsPopup()->itemRows().first()->options().end.text, "500 ل.س");
    key(Qt::Key_Escape);
    EXPECT_EQ(search()->text(), "");
    EXPECT_TRUE(screen->results().items.isEmpty());
    EXPECT_FALSE(screen->resultsPopup()->isVisible());
}

TEST_F(Counter, EnterOnAnEmptyBoxWithAnEmptyCartDoesNothing)
{
    open();
    key(Qt::Key_Return);
    key(Qt::Key_F12);
    EXPECT_EQ(sales(), 0);
    EXPECT_EQ(done(), nullptr);
    EXPECT_EQ(toast(), "");
    EXPECT_FALSE(panel()->checkoutButton()->isEnabled());
}

TEST_F(Counter, EnterActsOnTheTextAsTypedEvenBeforeItsSearchRan)
{
    open();
    // A name and Enter in one burst: the search had no turn yet.
    QTest::keyClicks(search(), "brufen");
    ASSERT_TRUE(screen->searchPending());
    QTest::keyClick(search(), Qt::Key_Return);
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(desk::s(lines()[0].item.value("name")), "Brufen");
}

TEST_F(Counter, AResultThatANewerKeystrokeOvertookIsDropped)
{
    std::map<QString, std::function<void(pharmacy::PosResults)>> waiting;
    PosScreen::Hooks hooks;
    hooks.search = [&waiting](QString text) {
        auto pending = std::make_shared<desk::Pending<pharmacy::PosResults>>();
        waiting[text] = pending->resolver();
        return whenResolved(pending);
    };
    open(QStringLiteral("owner"), {}, hooks);
    QTest::keyClick(search(), 'b');
    ASSERT_TRUE(eventually([&] { return waiting.count("b"); }));
    QTest::keyClick(search(), 'r');
    ASSERT_TRUE(eventually([&] { return waiting.count("br"); }));
    waiting["br"]({ .text = "br", .items = { brufen } });
    EXPECT_EQ(screen->results().items.size(), 1);
    // The slower search of "b" answers last, with other items: it is dropped.
    waiting["b"]({ .text = "b", .items = { panadol, zyrtec } });
    ASSERT_EQ(screen->results().items.size(), 1);
    EXPECT_EQ(screen->results().items[0].value("id"), brufen.value("id"));
    EXPECT_EQ(screen->results().text, "br");
}

// ---- Catalogue drugs ----

TEST_F(Counter, ACatalogueDrugNeedsTheItemsPermission)
{
    open(QStringLiteral("assistant"), QStringList { "discount", "credit" });
    QTest::keyClicks(search(), "ventolin");
    ASSERT_TRUE(eventually([&] { return screen->results().drugs.size() == 1; }));
    EXPECT_TRUE(screen->resultsPopup()->isVisible());
    EXPECT_EQ(screen->resultsPopup()->drugRows().first()->options().end.text, "إضافة للصيدلية");
    key(Qt::Key_Return);
    EXPECT_EQ(toast(), "Ventolin غير موجود في أصناف الصيدلية. يضيفه الصيدلي المسؤول.");
    EXPECT_EQ(pharmacy::testing::rowCount(fx->db(), "ph_items", "drug_id = 'd-9'"), 0);
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_EQ(search()->text(), "");
}

TEST_F(Counter, ACatalogueDrugBecomesAnItemAndComesToTheCartWithItsStock)
{
    open();
    QTest::keyClicks(search(), "vento");
    ASSERT_TRUE(eventually([&] { return screen->results().drugs.size() == 1; }));
    QTest::mouseClick(screen->resultsPopup()->drugRows().first(), Qt::LeftButton);
    auto* dialog = screen->findChild<desk::FormDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "أُضيف Ventolin إلى أصنافك");
    auto* packs = dialog->findChild<desk::Field*>("stockPacks");
    packs->lineEdit()->setFocus();
    QTest::keyClicks(packs->lineEdit(), "3");
    dialog->save();
    ASSERT_TRUE(eventually([&] { return lines().size() == 1; }));
    EXPECT_EQ(desk::s(lines()[0].item.value("drug_id")), "d-9");
    EXPECT_DOUBLE_EQ(lines()[0].price, 4200);
    EXPECT_EQ(desk::i(pharmacy::testing::firstOf(fx->db(), "ph_items", "drug_id = 'd-9'").value_or(Row()).value("stock_units")), 3);

    // Saved without stock: an item now, but not in the cart.
    drug("d-10", "Seretide", "6228888", 9000);
    QTest::keyClicks(search(), "seretide");
    ASSERT_TRUE(eventually([&] { return screen->results().drugs.size() == 1; }));
    QTest::keyClick(search(), Qt::Key_Return);
    dialog = screen->findChild<desk::FormDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->save();
    ASSERT_TRUE(eventually([&] { return !screen->findChild<desk::FormDialog*>(); }));
    EXPECT_EQ(lines().size(), 1);
    EXPECT_EQ(pharmacy::testing::rowCount(fx->db(), "ph_items", "drug_id = 'd-10'"), 1);
    // The focus goes back to the search box (the window's own, until the desktop
    // activates the window again).
    ASSERT_TRUE(eventually([&] { return screen->focusWidget() == search(); }));
}

} // namespace
} // namespace pharmacy::test
