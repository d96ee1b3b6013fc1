// What the root prepares for the whole application: the toolkit's own texts in Arabic.
#include "desk/ui/app/desk_app.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace desk;

TEST(DeskApplication, TheToolkitsOwnTextsAreArabic)
{
    prepareDeskApplication(*qApp);
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Qt's own Arabic words (its catalogue says "ألغِ" where the kit says "إلغاء").
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("ألغِ"));
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), QString::fromUtf16(u"\u062D\u0633\u0646\u064B\u0627") /* حسنًا */);

    // A text field's menu, as a right click shows it.
    QLineEdit edit(QStringLiteral("بنادول"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList items;
    for (const QAction* a : menu->actions())
        items << a->text();
    EXPECT_TRUE(items.filter(QStringLiteral("نسخ")).size() == 1) << items.join(QLatin1Char('|')).toStdString();

    // Every number the program writes stays Latin.
    EXPECT_EQ(QLocale().toString(1234), QStringLiteral("1234"));
}
