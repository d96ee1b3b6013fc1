#include "desk/core/util/tests/catalogue_check.h"
#include "desk/core/util/texts.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// The framework counts changes waiting to be sent and seconds to wait; their Arabic forms
// come from its catalogue (texts/desk_ar.ts), installed by the test program as by the
// application's start.
TEST(Texts, TheFrameworksCountsTakeTheirFormForEveryNumber)
{
    desk::installTexts(); // once per application: a second call changes nothing
    const auto changes = [](int n) { return QCoreApplication::translate("desk", "%n تغيير بانتظار الإرسال", nullptr, n); };
    const struct
    {
        int n;
        const char* text;
    } cases[] = {
        { 1, "تغيير واحد بانتظار الإرسال" }, { 2, "تغييران بانتظار الإرسال" },   { 3, "3 تغييرات بانتظار الإرسال" },
        { 10, "10 تغييرات بانتظار الإرسال" }, { 11, "11 تغييراً بانتظار الإرسال" }, { 100, "100 تغيير بانتظار الإرسال" },
        { 103, "103 تغييرات بانتظار الإرسال" }, { 1500, "1500 تغيير بانتظار الإرسال" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(changes(c.n), QString::fromUtf8(c.text)) << c.n;
    EXPECT_EQ(QCoreApplication::translate("desk", "محاولات كثيرة. انتظر %n ثانية.", nullptr, 2),
              QStringLiteral("محاولات كثيرة. انتظر ثانيتين."));
    EXPECT_EQ(QCoreApplication::translate("desk", "محاولات كثيرة. انتظر %n ثانية.", nullptr, 5),
              QStringLiteral("محاولات كثيرة. انتظر 5 ثوانٍ."));
}

#ifdef VELMORA_LUPDATE
TEST(Texts, TheCatalogueHoldsEveryCountedTextOfTheCode)
{
    const QStringList problems = desk::testing::catalogueProblems(
        QStringLiteral(VELMORA_LUPDATE), QStringLiteral(VELMORA_SOURCE_DIR "/desk/core/util/texts/desk_ar.ts"),
        { QStringLiteral(VELMORA_SOURCE_DIR "/desk") });
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}
#endif

} // namespace
