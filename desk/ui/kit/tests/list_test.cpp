// Lists: the columns, DataList (taps, the empty control, thousands of painted rows) and ClickableRow.
#include "desk/ui/kit/tests/kit_fixture.h"

TEST_F(Kit, ColumnsShareTheFreeWidthFromTheStartSide)
{
    const QList<Col> cols = { { .title = QStringLiteral("الصنف"), .flex = 2 }, { .title = QStringLiteral("الكمية"), .flex = 1 },
        { .title = QStringLiteral("السعر"), .end = true, .width = 100 } };
    // 600 wide: 16 padding each side, 12 between columns, 100 fixed -> 444 free, 296 + 148.
    const auto ltr = columnSpans(cols, 600, Qt::LeftToRight);
    ASSERT_EQ(ltr.size(), 3);
    EXPECT_EQ(ltr[0], std::make_pair(16, 296));
    EXPECT_EQ(ltr[1], std::make_pair(324, 148));
    EXPECT_EQ(ltr[2], std::make_pair(484, 100));
    const auto rtl = columnSpans(cols, 600, Qt::RightToLeft);
    EXPECT_EQ(rtl[0], std::make_pair(600 - 16 - 296, 296));
    EXPECT_EQ(rtl[2], std::make_pair(16, 100));
}

TEST_F(Kit, DataListReactsToClicksOnlyWithOnTap)
{
    auto host = hostWindow();
    const QList<Col> cols = { { .title = QStringLiteral("الصنف"), .flex = 2 }, { .title = QStringLiteral("السعر"), .end = true } };
    QList<CellRow> rows;
    for (int k = 0; k < 2000; ++k)
        rows.append({ cellText(QStringLiteral("صنف %1").arg(k)), money(k * 250) });

    int tapped = -1;
    auto* tappable = new DataList({ .columns = cols, .rows = rows, .onTap = [&](int row) { tapped = row; } }, host.get());
    tappable->setGeometry(0, 0, 450, 400);
    tappable->show();
    auto* still = new DataList({ .columns = cols, .rows = rows }, host.get());
    still->setGeometry(450, 0, 450, 400);
    still->show();
    QApplication::processEvents();

    EXPECT_EQ(tappable->rowCount(), 2000);
    const QRect r2 = tappable->rowRect(2);
    ASSERT_TRUE(r2.isValid());
    EXPECT_GE(r2.height(), DataList::kRowHeight);
    QTest::mouseClick(tappable->view()->viewport(), Qt::LeftButton, {}, r2.center());
    EXPECT_EQ(tapped, 2);
    EXPECT_EQ(tappable->view()->viewport()->cursor().shape(), Qt::PointingHandCursor);

    tapped = -1;
    QTest::mouseClick(still->view()->viewport(), Qt::LeftButton, {}, still->rowRect(1).center());
    EXPECT_EQ(tapped, -1);
    EXPECT_NE(still->view()->viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(still->view()->focusPolicy(), Qt::NoFocus);
}

TEST_F(Kit, DataListShowsTheEmptyControlWithoutRows)
{
    auto* empty = new EmptyState({ .icon = Icon::Box, .title = QStringLiteral("لا توجد أصناف") });
    DataList list({ .columns = { { .title = QStringLiteral("الصنف") } }, .empty = empty });
    EXPECT_TRUE(list.showingEmpty());
    list.setRows({ { cellText(QStringLiteral("بنادول")) } });
    EXPECT_FALSE(list.showingEmpty());
    list.setRows({});
    EXPECT_TRUE(list.showingEmpty());
}

TEST_F(Kit, DataListPaintsThousandsOfRichRowsWithoutAWidgetPerRow)
{
    auto host = hostWindow(900, 600);
    QList<CellRow> rows;
    for (int k = 0; k < 5000; ++k) {
        rows.append({ cellText(QStringLiteral("أموكسيسيللين %1").arg(k)).withStrong(QStringLiteral("500 ملغ")).withSub(QStringLiteral("Amoxicillin")),
            cellText(QStringLiteral("بيع")).withIcon(Icon::Cart, color::success), pillCell(QStringLiteral("متوفر"), color::success),
            money(k * 250, true) });
    }
    auto* list = new DataList({ .columns = { { .title = QStringLiteral("الصنف"), .flex = 4 }, { .title = QStringLiteral("الحركة"), .flex = 2 },
                                    { .title = QStringLiteral("المخزون"), .flex = 2 }, { .title = QStringLiteral("السعر"), .flex = 2, .end = true } },
                                  .rows = rows },
        host.get());
    list->setGeometry(0, 0, 900, 600);
    list->show();
    QApplication::processEvents();
    EXPECT_EQ(list->rowCount(), 5000);
    EXPECT_EQ(list->rowRect(0).height(), DataList::kRowHeightWithSub);
    const QImage shot = list->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    list->view()->scrollToBottom();
    QApplication::processEvents();
    EXPECT_TRUE(list->view()->viewport()->findChildren<QWidget*>().isEmpty()) << "cells are painted, not widgets";

    // The same cell as a widget, for panels that show a few lines.
    std::unique_ptr<QWidget> single(cellWidget(rows[1][0]));
    EXPECT_GT(single->sizeHint().width(), 0);
    EXPECT_EQ(single->sizeHint().height(), cellHeight(rows[1][0]));
}

TEST_F(Kit, ClickableRowPressesOnClickEnterAndSpaceAndShowsItsStates)
{
    auto host = hostWindow();
    int presses = 0;
    auto* card = new ClickableRow({ .text = QStringLiteral("سوريا"), .icon = Icon::Globe, .trail = ClickableRow::Trail::Radio,
                                       .look = ClickableRow::Look::Card, .height = 52, .checkable = true },
        host.get());
    QObject::connect(card, &QAbstractButton::clicked, [&] { ++presses; });
    card->setGeometry(20, 20, 300, 52);
    card->show();
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(card->isChecked());
    card->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(card->showsFocus()) << "a card shows any focus";
    QTest::keyClick(card, Qt::Key_Return);
    QTest::keyClick(card, Qt::Key_Space);
    EXPECT_EQ(presses, 3);
    card->setEnabled(false);
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(presses, 3);

    auto* tile = new ClickableRow({ .text = QStringLiteral("البيع"), .icon = Icon::Till, .trail = ClickableRow::Trail::KeyName,
                                       .keyName = QStringLiteral("F2") },
        host.get());
    tile->setGeometry(20, 100, 240, 34);
    tile->show();
    EXPECT_EQ(tile->shownKey(), QString());
    tile->setCurrent(true);
    EXPECT_EQ(tile->shownKey(), QStringLiteral("F2"));
    tile->setCurrent(false);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(tile->hovered());
    EXPECT_EQ(tile->shownKey(), QStringLiteral("F2"));
    tile->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(tile->showsFocus()) << "a tile shows only a focus reached with the keyboard";
    tile->clearFocus();
    tile->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(tile->showsFocus());

    tile->setWorking(true);
    EXPECT_TRUE(tile->working());
    tile->setWorking(false);
    EXPECT_FALSE(tile->working());
}
