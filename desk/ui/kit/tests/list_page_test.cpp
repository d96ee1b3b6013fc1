// ListPage: the toolbar of a list page (search, filters, a total) over its list.
#include "desk/ui/kit/tests/kit_fixture.h"

#include <QListView>
#include <QVBoxLayout>

namespace {

// A list of `n` one-column rows.
DataList* rowsList(int n)
{
    QList<CellRow> rows;
    for (int k = 0; k < n; ++k)
        rows.append({ cellText(QStringLiteral("صنف %1").arg(k)) });
    return new DataList({ .columns = { { .title = QStringLiteral("الاسم") } }, .rows = rows, .onTap = [](int) {} });
}

} // namespace

TEST_F(Kit, AListPagesToolbarHoldsTheSearchTheFiltersAndItsEndWidgets)
{
    auto host = hostWindow();
    QStringList typed;
    QList<int> chosen;
    auto* total = new Pill(QStringLiteral("0 ل.س"), color::danger);
    auto* page = new ListPage({ .search = { .onChanged = [&](const QString& t) { typed << t; }, .hint = QStringLiteral("ابحث…") },
                                .searchName = QStringLiteral("listSearch"),
                                .filters = { { QStringLiteral("الكل"), QStringLiteral("all"), true },
                                             { QStringLiteral("منخفض"), QStringLiteral("low") },
                                             { QStringLiteral("نفد"), QStringLiteral("out") } },
                                .exclusive = true,
                                .onChosen = [&](int k) { chosen << k; },
                                .trailing = { total },
                                .list = rowsList(3) },
                              host.get());
    page->resize(900, 500);
    page->show();
    ASSERT_EQ(page->chips().size(), 3);
    EXPECT_EQ(page->searchBox()->objectName(), QStringLiteral("listSearch"));
    EXPECT_EQ(page->searchBox()->placeholderText(), QStringLiteral("ابحث…"));
    EXPECT_EQ(page->chips()[1]->objectName(), QStringLiteral("low"));
    EXPECT_TRUE(page->chips()[0]->isChecked());
    EXPECT_EQ(total->parentWidget(), page);

    // In a row of choices one chip is checked, and only a press reports.
    QTest::mouseClick(page->chips()[2], Qt::LeftButton);
    EXPECT_EQ(chosen, QList<int> { 2 });
    EXPECT_FALSE(page->chips()[0]->isChecked());
    EXPECT_TRUE(page->chips()[2]->isChecked());

    page->searchBox()->setFocus();
    QTest::keyClicks(page->searchBox(), "pa");
    EXPECT_EQ(typed, (QStringList { QStringLiteral("p"), QStringLiteral("pa") }));
    // Right to left, the search stands at the start (the right), the total at the end.
    host->setLayoutDirection(Qt::RightToLeft);
    QApplication::processEvents();
    EXPECT_GT(page->searchBox()->geometry().left(), total->geometry().left());
}

TEST_F(Kit, AListPagesTogglesReportEachChangeAndDownGoesToTheFirstRow)
{
    auto host = hostWindow();
    QList<std::pair<int, bool>> toggled;
    auto* page = new ListPage({ .search = {}, .filters = { { QStringLiteral("عليهم ديون فقط"), QStringLiteral("debtOnly") } },
                                .onToggled = [&](int k, bool on) { toggled.append({ k, on }); } },
                              host.get());
    page->resize(900, 500);
    page->show();
    QTest::mouseClick(page->chips()[0], Qt::LeftButton);
    QTest::mouseClick(page->chips()[0], Qt::LeftButton);
    EXPECT_EQ(toggled, (QList<std::pair<int, bool>> { { 0, true }, { 0, false } }));

    // No list yet, or an empty one: Down stays in the search box.
    page->searchBox()->setFocus();
    QTest::keyClick(page->searchBox(), Qt::Key_Down);
    EXPECT_TRUE(page->searchBox()->hasFocus());
    // The list inside a holder (as a Live view builds it): Down reaches its first row.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    DataList* rows = rowsList(4);
    column->addWidget(rows);
    page->setList(holder);
    holder->show();
    QApplication::processEvents();
    page->searchBox()->setFocus();
    QTest::keyClick(page->searchBox(), Qt::Key_Down);
    EXPECT_TRUE(rows->view()->hasFocus());
    EXPECT_EQ(rows->view()->currentIndex().row(), 0);
}
