// Fields as the user types into them: the digits formatter, number fields, Enter, the scanner in the search box, the dropdown.
#include "desk/ui/kit/tests/kit_fixture.h"

TEST_F(Kit, DigitsFormatterCleansEveryEdit)
{
    struct Case
    {
        QString in;
        std::optional<QString> out;
    };
    const QList<Case> cases = {
        { QStringLiteral("١٢٫٥"), QStringLiteral("12.5") },
        { QStringLiteral("۱۲۳"), QStringLiteral("123") },
        { QStringLiteral("12a"), QStringLiteral("12") },
        { QStringLiteral("1,5"), QStringLiteral("15") },
        { QStringLiteral(" 7 "), QStringLiteral("7") },
        { QStringLiteral(""), QStringLiteral("") },
        { QStringLiteral("1.2.3"), std::nullopt },
        { QStringLiteral("١٫٢."), std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DigitsFormatter::clean(c.in), c.out) << c.in.toStdString();
}

TEST_F(Kit, NumberFieldTypingArabicDigitsAndASecondPoint)
{
    QString changed;
    Field field({ .label = QStringLiteral("الكمية"), .number = true, .onChanged = [&](const QString& t) { changed = t; } });
    field.show();
    QLineEdit* input = field.lineEdit();
    ASSERT_NE(input, nullptr);

    typeText(input, QStringLiteral("١٢٫٥"));
    EXPECT_EQ(field.text(), QStringLiteral("12.5"));
    EXPECT_EQ(changed, QStringLiteral("12.5"));
    EXPECT_EQ(input->cursorPosition(), 4);

    typeText(input, QStringLiteral("."));
    EXPECT_EQ(field.text(), QStringLiteral("12.5")) << "a second point is refused";

    input->clear();
    typeText(input, QStringLiteral("1,5"));
    EXPECT_EQ(field.text(), QStringLiteral("15"));
    EXPECT_DOUBLE_EQ(field.value(), 15.0);
}

TEST_F(Kit, FieldEnterSubmitsSingleLineAndBreaksMultiLine)
{
    QString submitted;
    Field single({ .label = QStringLiteral("الاسم"), .onSubmit = [&](const QString& t) { submitted = t; } });
    single.show();
    typeText(single.lineEdit(), QStringLiteral("بنادول"));
    QTest::keyClick(single.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringLiteral("بنادول"));

    submitted.clear();
    Field multi({ .label = QStringLiteral("ملاحظة"), .lines = 3, .onSubmit = [&](const QString& t) { submitted = t; } });
    multi.show();
    ASSERT_TRUE(multi.multiLine());
    typeText(multi.textEdit(), QStringLiteral("سطر"));
    QTest::keyClick(multi.textEdit(), Qt::Key_Return);
    typeText(multi.textEdit(), QStringLiteral("ثان"));
    EXPECT_EQ(multi.text(), QStringLiteral("سطر\nثان"));
    EXPECT_TRUE(submitted.isEmpty());
}

// A 2D scanner types a pack's code key by key, as a keyboard: Ctrl+] for the group separator
// after a variable-length field, Enter at the end.
TEST_F(Kit, SearchBoxKeepsTheScannersGroupSeparator)
{
    auto host = hostWindow();
    // A window shortcut on the same keys must not take them from the box.
    int shortcutFired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), host.get());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
    QStringList submitted;
    QString changed;
    auto* box = new SearchBox({ .onChanged = [&](const QString& t) { changed = t; },
                                .onSubmit = [&](const QString& t) { submitted << t; } },
                              host.get());
    box->show();
    box->setFocus();
    ASSERT_TRUE(waitFor([&] { return box->hasFocus(); }));
    const QString mark { QChar(kGroupSeparatorMark) };
    const QString gs { QChar(kGroupSeparator) };

    // Ctrl+] as X11 and Windows deliver it (text ASCII 29), as an Arabic layout does (the
    // Latin key under Ctrl, no text), and ASCII 29 alone (a scanner that types the character).
    QTest::keyClicks(box, QStringLiteral("]d2010628507400012317270531") + QStringLiteral("10A123B"));
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_BracketRight, gs, Qt::ControlModifier);
    QTest::keyClicks(box, QStringLiteral("21SER42"));
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_BracketRight, QString(), Qt::ControlModifier);
    QTest::keyClicks(box, QStringLiteral("240X1"));
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, gs, Qt::NoModifier);
    QTest::keyClicks(box, QStringLiteral("91Z"));
    EXPECT_EQ(changed, box->text()); // onChanged saw every separator too
    QTest::keyClick(box, Qt::Key_Return);

    const QString expected = QStringLiteral("]d20106285074000123172705311" "0A123B") + mark + QStringLiteral("21SER42")
        + mark + QStringLiteral("240X1") + mark + QStringLiteral("91Z");
    ASSERT_EQ(submitted, QStringList { expected });
    EXPECT_EQ(shortcutFired, 0);
    EXPECT_EQ(parseGs1(submitted.first(), QDate(2026, 3, 10)),
              (Gs1Code { QStringLiteral("06285074000123"), QStringLiteral("2027-05-31"), QStringLiteral("A123B"),
                         QStringLiteral("SER42") }));

    // Pasted and committed by an input method, ASCII 29 turns into the mark as well.
    box->clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("10L7") + gs + QStringLiteral("21S"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->text(), QStringLiteral("10L7") + mark + QStringLiteral("21S"));
    QInputMethodEvent commit;
    commit.setCommitString(gs);
    QApplication::sendEvent(box, &commit);
    EXPECT_EQ(box->text(), QStringLiteral("10L7") + mark + QStringLiteral("21S") + mark);

    // AltGr (Ctrl+Alt) and Ctrl+Shift are not the separator.
    box->clear();
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_BracketRight, QStringLiteral("]"),
                        Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(box, Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(box->text().contains(mark));
}

TEST_F(Kit, DropdownWithAMissingValueShowsNoSelection)
{
    QVariant chosen;
    Dropdown box({ .label = QStringLiteral("الوحدة"),
        .value = QStringLiteral("box"),
        .entries = { { QStringLiteral("pack"), QStringLiteral("علبة") }, { QStringLiteral("strip"), QStringLiteral("شريط") } },
        .onChanged = [&](const QVariant& v) { chosen = v; } });
    EXPECT_EQ(box.comboBox()->currentIndex(), -1);
    EXPECT_FALSE(box.value().isValid());
    EXPECT_FALSE(chosen.isValid()) << "showing the entries reports no choice";

    box.comboBox()->setCurrentIndex(1);
    EXPECT_EQ(chosen, QVariant(QStringLiteral("strip")));
    box.setValue(QStringLiteral("pack"));
    EXPECT_EQ(box.value(), QVariant(QStringLiteral("pack")));
}
