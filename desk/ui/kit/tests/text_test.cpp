// The theme and how the kit writes texts: fonts, digits, directions, signed figures, error sentences, rich cells, initials.
#include "desk/ui/kit/tests/kit_fixture.h"

TEST_F(Kit, ThemeInstallsTheEmbeddedFontsAndTheHouseTimings)
{
    EXPECT_TRUE(installDeskFonts());
    EXPECT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(kUiFamily)));
    EXPECT_EQ(QFontInfo(ts(14).font).family(), QString::fromLatin1(kUiFamily));
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    QLineEdit probe;
    EXPECT_EQ(probe.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &probe), 400);
    EXPECT_EQ(probe.style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, &probe), 0);
    EXPECT_EQ(probe.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &probe), 6);
}

TEST_F(Kit, DirOfFollowsArabicLetters)
{
    EXPECT_EQ(dirOf(QStringLiteral("Panadol 500 mg")), Qt::LeftToRight);
    EXPECT_EQ(dirOf(QStringLiteral("بنادول 500")), Qt::RightToLeft);
    EXPECT_EQ(dirOf(QStringLiteral("6221234567890")), Qt::LeftToRight);
    EXPECT_EQ(dirOf(QString()), Qt::LeftToRight);
}

TEST_F(Kit, SignedFiguresAreDrawnWithTheirSignBeforeTheirDigits)
{
    // In a right-to-left line the bidirectional algorithm alone draws a leading minus on the
    // digits' right ("11,000-"); the isolate of signedNumber keeps it on their left. The
    // isolate's marks draw nothing: no box in the interface's fonts.
    Money::setCurrency(QStringLiteral("SYP"));
    const QFont fonts[] = { ts(14).font, ts(21, color::ink, std::nullopt, QFont::DemiBold).font, display(34).font };
    const struct
    {
        QString text;
        const char* drawn;
    } cases[] = {
        { QStringLiteral("المتوقع في الدرج: ") + Money::fmt(-11000), "-11,000" },
        { Money::fmt(-11000), "-11,000" },
        { Money::signedFmt(500), "+500" },
        { QStringLiteral("زيادة ") + Money::signedFmt(2500.5, QStringLiteral("USD")), "+2,500.50" },
        { qtyFmt(-5) + QStringLiteral(" حبات"), "-5" },
        { signedQty(12) + QStringLiteral(" حبة"), "+12" },
    };
    for (const QFont& font : fonts) {
        for (const auto& c : cases) {
            EXPECT_TRUE(desk::testing::drawnLeftToRight(c.text, font).contains(QLatin1String(c.drawn)))
                << c.text.toStdString() << " drawn " << desk::testing::drawnLeftToRight(c.text, font).toStdString();
            EXPECT_FALSE(desk::testing::drawsMissingGlyph(c.text, font)) << c.text.toStdString();
        }
    }
    // Without the isolate the same text is drawn the wrong way round: the check sees it.
    EXPECT_TRUE(desk::testing::drawnLeftToRight(QStringLiteral("-11,000 ل.س"), fonts[0]).contains(QStringLiteral("11,000-")));
}

TEST_F(Kit, ErrorTextDropsTheExceptionPrefix)
{
    EXPECT_EQ(errorText(QStringLiteral("Exception: الكمية غير متوفرة.")), QStringLiteral("الكمية غير متوفرة."));
    EXPECT_EQ(errorText(UserError(QStringLiteral("لا يوجد مخزون كافٍ."))), QStringLiteral("لا يوجد مخزون كافٍ."));
}

TEST_F(Kit, RichCellsReadFromTheStartSideAndCutTheTextBeforeTheStrongPart)
{
    const Cell arabic = cellText(QStringLiteral("بنادول أدفانس")).withStrong(QStringLiteral("500 ملغ")).withIcon(Icon::Pill)
                            .withPill(QStringLiteral("منخفض"), color::warning).withSub(QStringLiteral("باراسيتامول · 6291100190103"));
    const QRect box(100, 0, 500, 58);

    // Right to left, at the start (right) of the column: icon, name, strength, pill, leftwards.
    const CellLayout rtl = layoutCell(arabic, box, false, Qt::RightToLeft);
    EXPECT_EQ(rtl.shownText, arabic.text);
    EXPECT_EQ(rtl.shownStrong, arabic.strong);
    EXPECT_NEAR(rtl.icon.right(), box.right() + 1, 1.0);
    EXPECT_LE(rtl.text.right(), rtl.icon.left());
    EXPECT_LE(rtl.strong.right(), rtl.text.left());
    EXPECT_LE(rtl.pill.right(), rtl.strong.left());
    EXPECT_GE(rtl.pill.left(), box.left());
    // The second line sits under the name, past the icon's column.
    EXPECT_GE(rtl.sub.top(), rtl.text.bottom());
    EXPECT_LE(rtl.sub.right(), rtl.icon.left());
    EXPECT_LE(rtl.sub.bottom(), box.bottom() + 1);

    // A Latin name keeps its own order (name, then strength, left to right), still at the right.
    const Cell latin = cellText(QStringLiteral("Panadol Advance")).withStrong(QStringLiteral("500 mg"));
    const CellLayout mixed = layoutCell(latin, box, false, Qt::RightToLeft);
    EXPECT_LE(mixed.text.right(), mixed.strong.left());
    EXPECT_NEAR(mixed.strong.right(), box.right() + 1, 1.0);

    // An end-aligned column in left to right hugs the right edge the same way.
    const CellLayout ltr = layoutCell(arabic, box, false, Qt::LeftToRight);
    EXPECT_NEAR(ltr.pill.right(), box.right() + 1, 1.0);
    EXPECT_LE(ltr.icon.right(), ltr.text.left() + 1);

    // Narrow: the name is cut, the strength stays whole.
    const CellLayout narrow = layoutCell(arabic, QRect(0, 0, 205, 58), false, Qt::RightToLeft);
    EXPECT_EQ(narrow.shownStrong, arabic.strong);
    EXPECT_TRUE(narrow.shownText.endsWith(QChar(0x2026))) << narrow.shownText.toStdString();
    EXPECT_GE(narrow.pill.left(), 0);
}

TEST_F(Kit, InitialOfKeepsAWholeCharacter)
{
    struct Case
    {
        QString name;
        QString initial;
    };
    const QList<Case> cases = {
        { QStringLiteral("صيدلية الشفاء"), QStringLiteral("ص") },
        { QStringLiteral("  سَلمى"), QStringLiteral("سَ") }, // a letter with its vowel mark
        { QStringLiteral("\U0001F33F Green"), QStringLiteral("\U0001F33F") },
        { QStringLiteral("omar"), QStringLiteral("o") },
        { QStringLiteral("   "), QStringLiteral("؟") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(initialOf(c.name), c.initial) << c.name.toStdString();
    EXPECT_EQ(initialOf(QString(), QStringLiteral("V")), QStringLiteral("V"));
    Avatar a({ .name = QStringLiteral("خالد"), .size = 26, .shape = Avatar::Shape::Square });
    EXPECT_EQ(a.initial(), QStringLiteral("خ"));
    EXPECT_EQ(a.size(), QSize(26, 26));
    a.setName(QString());
    EXPECT_EQ(a.initial(), QStringLiteral("؟"));
}
