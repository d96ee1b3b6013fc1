// The customer chooser of the counter: what it offers, how it narrows, what it answers
// when closed, and a customer added from it.
#include "pharmacy/ui/screens/people/tests/people_fixture.h"

#include "pharmacy/core/people.h"
#include "pharmacy/ui/screens/people/pick_person.h"

using namespace pharmacy;
using namespace pharmacy::people_tests;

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
