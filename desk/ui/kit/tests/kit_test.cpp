#include "desk/core/db/local_db.h"
#include "desk/core/db/reader.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/text/gs1.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/kit.h"
#include "desk/ui/kit/pending.h"
#include "desk/ui/kit/tests/drawn_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QShortcut>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

using namespace desk;

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class Kit : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { applyDeskTheme(*qApp); }
    void TearDown() override
    {
        // Dialogs and toasts left open by a test must not leak into the next one.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

bool waitFor(const std::function<bool()>& pred, int ms = 3000) { return QTest::qWaitFor(pred, ms); }

// Types any text, Arabic included, one key press per character.
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A shown, active top-level window to host kit controls.
// Replaces the text of `edit`, typed.
void retypeInto(QLineEdit* edit, const char* text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

std::unique_ptr<QWidget> hostWindow(int w = 900, int h = 600)
{
    auto host = std::make_unique<QWidget>();
    host->resize(w, h);
    host->show();
    host->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == host.get(); }));
    return host;
}

} // namespace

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

TEST_F(Kit, FormDialogRunsOneSaveForTwoQuickCtrlEnter)
{
    auto host = hostWindow();
    int saves = 0;
    Pending<QString> gate;
    auto* field = new Field({ .label = QStringLiteral("الاسم"), .text = QStringLiteral("بنادول") });
    auto* dialog = new FormDialog({ .title = QStringLiteral("صنف جديد"),
                                      .fields = { field },
                                      .onSave = FormDialog::AsyncSave([&]() -> QCoro::Task<QString> {
                                          ++saves;
                                          co_return co_await gate;
                                      }) },
        host.get());
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == dialog; }));
    field->lineEdit()->setFocus();

    QTest::keyClick(field->lineEdit(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(field->lineEdit(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(dialog->busy());
    EXPECT_FALSE(dialog->saveButton()->isEnabled());

    gate.resolver()(QString());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(saves, 1);
}

TEST_F(Kit, FormDialogShowsTheFailureAndStaysOpen)
{
    auto host = hostWindow();
    int saves = 0;
    bool fail = true;
    auto* field = new Field({ .label = QStringLiteral("السعر"), .text = QStringLiteral("1500"), .number = true });
    auto* dialog = new FormDialog({ .title = QStringLiteral("تعديل السعر"),
                                      .fields = { field },
                                      .onSave = FormDialog::SyncSave([&]() -> QString {
                                          ++saves;
                                          if (fail)
                                              throw UserError(QStringLiteral("السعر من صلاحيات الصيدلي المسؤول."));
                                          return {};
                                      }) },
        host.get());
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == dialog; }));

    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->busy());
    EXPECT_TRUE(dialog->errorBox()->isVisible());
    EXPECT_EQ(dialog->error(), QStringLiteral("السعر من صلاحيات الصيدلي المسؤول."));
    EXPECT_EQ(field->text(), QStringLiteral("1500"));

    // A later success closes the dialog.
    fail = false;
    QTest::keyClick(field->lineEdit(), Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_EQ(saves, 2);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(Kit, FormDialogShowsAnAnsweredErrorTextAndCancelAnswersNo)
{
    auto host = hostWindow();
    std::optional<bool> saved;
    auto* dialog = FormDialog::present(host.get(),
        { .title = QStringLiteral("مصروف"), .fields = {}, .onSave = FormDialog::SyncSave([] { return QStringLiteral("المبلغ مطلوب."); }) },
        [&](bool ok) { saved = ok; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    dialog->save();
    EXPECT_EQ(dialog->error(), QStringLiteral("المبلغ مطلوب."));
    EXPECT_FALSE(saved.has_value());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(*saved);
}

TEST_F(Kit, ConfirmAnswersYesOnEnterAndNoOnEsc)
{
    auto host = hostWindow();
    auto task = confirm(host.get(), QStringLiteral("حذف الصنف"), QStringLiteral("سيُحذف الصنف نهائياً."), QStringLiteral("حذف"), true);
    QDialog* dialog = host->findChild<QDialog*>(QStringLiteral("deskConfirm"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QWidget* focus = dialog->focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), QStringLiteral("confirmButton"));
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_TRUE(QCoro::waitFor(std::move(task)));

    std::optional<bool> answer;
    confirm(host.get(), QStringLiteral("إغلاق الصندوق"), QStringLiteral("هل تريد المتابعة؟"), QStringLiteral("متابعة"), false,
        [&](bool yes) { answer = yes; });
    QDialog* second = nullptr;
    for (auto* d : host->findChildren<QDialog*>(QStringLiteral("deskConfirm")))
        if (d->isVisible())
            second = d;
    ASSERT_NE(second, nullptr);
    QTest::keyClick(second, Qt::Key_Escape);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
}

TEST_F(Kit, ASecondToastReplacesTheFirstAtOnce)
{
    auto host = hostWindow();
    toast(host.get(), QStringLiteral("تم الحفظ"));
    toast(host.get(), QStringLiteral("تعذّر الاتصال بالخادم."), true);
    int visible = 0;
    for (auto* w : host->findChildren<QWidget*>(QStringLiteral("deskToast")))
        visible += w->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 1);
    QWidget* strip = currentToast(host.get());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->property("message").toString(), QStringLiteral("تعذّر الاتصال بالخادم."));
    EXPECT_TRUE(strip->property("error").toBool());
}

TEST_F(Kit, SplitScreenHasTwoPanesFrom720)
{
    auto host = hostWindow(1000, 700);
    auto* form = new QLineEdit;
    auto* split = new SplitScreen({ .form = form, .headline = QStringLiteral("صيدليتك في مكان واحد") }, host.get());
    split->setGeometry(0, 0, 719, 600);
    split->show();
    QApplication::processEvents();
    EXPECT_FALSE(split->wide());
    EXPECT_TRUE(split->isAncestorOf(form));

    split->resize(720, 600);
    QApplication::processEvents();
    EXPECT_TRUE(split->wide());
    EXPECT_TRUE(form->isVisibleTo(split));

    split->resize(719, 600);
    QApplication::processEvents();
    EXPECT_FALSE(split->wide());
    EXPECT_TRUE(form->isVisibleTo(split));
}

namespace {

struct LiveFixture
{
    QTemporaryDir dir;
    std::unique_ptr<LocalDb> db;
    LiveFixture() { db = LocalDb::open(dir.path()); }
};

// A Live view's content: a label showing the number loaded (the same label kept on reloads).
QWidget* numberLabel(const int& n, QWidget* current)
{
    auto* label = current ? static_cast<QLabel*>(current) : new QLabel;
    label->setText(QString::number(n));
    return label;
}

// A load that waits until the test answers its gate (one gate a load; below 0: it fails).
auto gatedLoad(QList<Pending<int>>& gates)
{
    return [&gates]() -> QCoro::Task<int> {
        gates.append(Pending<int>());
        Pending<int> mine = gates.last();
        const int v = co_await mine;
        if (v < 0)
            throw UserError(QStringLiteral("تعذّر قراءة البيانات."));
        co_return v;
    };
}

} // namespace

TEST_F(Kit, LiveReloadsOnceForABurstOfChanges)
{
    LiveFixture f;
    ASSERT_TRUE(f.db);
    auto loads = std::make_shared<int>(0);
    auto* live = new Live<int>(
        f.db.get(), [loads] { return ++*loads; },
        numberLabel);
    EXPECT_EQ(*loads, 0) << "nothing loads before the view is shown";
    live->show();
    ASSERT_TRUE(waitFor([&] { return live->hasData(); }));
    EXPECT_EQ(*loads, 1);
    EXPECT_TRUE(live->subscribed());

    for (int k = 0; k < 6; ++k)
        f.db->touch();
    ASSERT_TRUE(waitFor([&] { return *loads == 2; }));
    QTest::qWait(LiveBase::kCoalesceMs * 4);
    EXPECT_EQ(*loads, 2);
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("2"));

    // Equal deps do not reload; different ones do.
    live->setDeps({});
    EXPECT_EQ(*loads, 2);
    live->setDeps({ QStringLiteral("q"), 1 });
    EXPECT_EQ(*loads, 3);
    live->setDeps({ QStringLiteral("q"), 1 });
    EXPECT_EQ(*loads, 3);

    // Gone: no more loads on announcements.
    delete live;
    f.db->touch();
    QTest::qWait(LiveBase::kCoalesceMs * 4);
    EXPECT_EQ(*loads, 3);
}

TEST_F(Kit, LiveNeverLetsAnOlderLoadOverwriteANewerResult)
{
    LiveFixture f;
    QList<Pending<QString>> gates;
    auto* live = new Live<QString>(
        f.db.get(),
        [&gates]() -> QCoro::Task<QString> {
            gates.append(Pending<QString>());
            Pending<QString> mine = gates.last();
            co_return co_await mine;
        },
        [](const QString& text, QWidget* current) -> QWidget* {
            auto* label = current ? static_cast<QLabel*>(current) : new QLabel;
            label->setText(text);
            return label;
        });
    live->show();
    ASSERT_EQ(gates.size(), 1);
    live->reload();
    ASSERT_EQ(gates.size(), 2);

    gates[1].resolver()(QStringLiteral("new"));
    ASSERT_TRUE(live->hasData());
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("new"));
    gates[0].resolver()(QStringLiteral("old"));
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("new"));
    delete live;
}

TEST_F(Kit, LiveKeepsTheDataWhenALoadFails)
{
    LiveFixture f;
    bool fail = false;
    QString lastError;
    auto* live = new Live<int>(
        f.db.get(),
        [&]() -> int {
            if (fail)
                throw UserError(QStringLiteral("تعذّر قراءة البيانات."));
            return 7;
        },
        numberLabel);
    QObject::connect(live, &LiveBase::loadFailed, [&](const QString& e) { lastError = e; });
    live->show();
    ASSERT_TRUE(live->hasData());
    fail = true;
    live->reload();
    EXPECT_EQ(lastError, QStringLiteral("تعذّر قراءة البيانات."));
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("7"));
    delete live;
}

TEST_F(Kit, LiveShowsNoFailureOfAnOlderLoad)
{
    LiveFixture f;
    QList<Pending<int>> gates;
    QStringList errors;
    auto* live = new Live<int>(
        f.db.get(),
        gatedLoad(gates),
        numberLabel);
    QObject::connect(live, &LiveBase::loadFailed, [&](const QString& e) { errors << e; });
    live->show();
    live->reload();
    ASSERT_EQ(gates.size(), 2);
    gates[1].resolver()(5);
    gates[0].resolver()(-1); // the first period's read failed after the second answered
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_TRUE(live->errorShown().isEmpty());
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("5"));
    delete live;
}

// New inputs (a report's period): the earlier inputs' figures are dimmed under the spinner
// until the newest answer; an older answer arriving later is never shown; a failure puts
// the reason and a retry in place of figures that answer other inputs.
TEST_F(Kit, LiveDimsWhatAnsweredEarlierInputsUntilTheNewAnswer)
{
    LiveFixture f;
    QList<Pending<int>> gates;
    Live<int>* live = nullptr;
    live = new Live<int>(
        f.db.get(),
        gatedLoad(gates),
        numberLabel, { 1 });
    live->resize(400, 300);
    live->show();
    ASSERT_EQ(gates.size(), 1);
    EXPECT_FALSE(live->staleShown()) << "before the first answer the spinner alone shows";
    gates[0].resolver()(1);
    ASSERT_TRUE(live->hasData());
    EXPECT_FALSE(live->staleShown());

    live->setDeps({ 2 });
    live->setDeps({ 3 });
    ASSERT_EQ(gates.size(), 3);
    EXPECT_TRUE(live->staleShown());
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("1"));
    // A change of the store meanwhile keeps the mark: what shows still answers "1".
    live->reload();
    ASSERT_EQ(gates.size(), 4);
    EXPECT_TRUE(live->staleShown());
    gates[3].resolver()(3);
    EXPECT_FALSE(live->staleShown());
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("3"));
    gates[1].resolver()(2); // the older period answers late
    gates[2].resolver()(3);
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("3"));
    EXPECT_FALSE(live->staleShown());

    // A reload for the same inputs keeps the figures as they are, undimmed.
    live->reload();
    EXPECT_FALSE(live->staleShown());
    gates.last().resolver()(3);

    live->setDeps({ 4 });
    EXPECT_TRUE(live->staleShown());
    gates.last().resolver()(-1);
    EXPECT_FALSE(live->staleShown());
    EXPECT_EQ(live->errorShown(), QStringLiteral("تعذّر قراءة البيانات."));
    EXPECT_FALSE(live->content()->isVisibleTo(live)) << "the figures of other inputs stay hidden";
    auto* retry = live->findChild<QPushButton*>(QStringLiteral("liveRetry"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    gates.last().resolver()(4);
    EXPECT_TRUE(live->errorShown().isEmpty());
    EXPECT_TRUE(live->content()->isVisibleTo(live));
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("4"));
    delete live;
}

TEST_F(Kit, LiveShowsAFirstFailureInPlaceOfTheSpinnerAndRetries)
{
    LiveFixture f;
    int failures = 1;
    auto* live = new Live<int>(
        f.db.get(),
        [&]() -> int {
            if (failures-- > 0)
                throw UserError(QStringLiteral("تعذّر قراءة البيانات."));
            return 7;
        },
        numberLabel);
    live->resize(400, 300);
    live->show();
    EXPECT_FALSE(live->hasData());
    EXPECT_EQ(live->errorShown(), QStringLiteral("تعذّر قراءة البيانات."));
    auto* retry = live->findChild<QPushButton*>(QStringLiteral("liveRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisibleTo(live));
    retry->click();
    ASSERT_TRUE(live->hasData());
    EXPECT_TRUE(live->errorShown().isEmpty());
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("7"));
    delete live;
}

TEST_F(Kit, LiveReadsOffThePaintingPath)
{
    LiveFixture f;
    f.db->insert(QStringLiteral("ph_customers"), { { QStringLiteral("name"), QStringLiteral("سامر") } });
    QString sql = QStringLiteral("SELECT COUNT(*) FROM ph_customers");
    Live<double>* live = nullptr;
    live = new Live<double>(
        f.db.get(), [&] { return live->offThread([sql](LocalDb& r) { return r.scalar(sql); }); },
        [](const double& n, QWidget* current) -> QWidget* {
            auto* label = current ? static_cast<QLabel*>(current) : new QLabel;
            label->setText(QString::number(n));
            return label;
        });
    live->show();
    EXPECT_FALSE(live->hasData()) << "the answer comes from the worker, later";
    ASSERT_TRUE(waitFor([&] { return live->hasData(); }));
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("1"));

    // A change of the store reloads through the worker too.
    f.db->insert(QStringLiteral("ph_customers"), { { QStringLiteral("name"), QStringLiteral("رنا") } });
    ASSERT_TRUE(waitFor([&] { return static_cast<QLabel*>(live->content())->text() == QStringLiteral("2"); }));

    // A failing read: the store's Arabic sentence, never SQLite's words.
    QStringList errors;
    QObject::connect(live, &LiveBase::loadFailed, [&](const QString& e) { errors << e; });
    sql = QStringLiteral("SELECT COUNT(*) FROM no_such_table");
    live->reload();
    ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList { Reader::failureText() });
    EXPECT_EQ(static_cast<QLabel*>(live->content())->text(), QStringLiteral("2"));

    // The view goes while its read runs: the read stops, nothing reaches the dead view.
    sql = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
                         "SELECT COUNT(*) FROM c");
    live->reload();
    delete live;
    // Reads run in order: once a later one answered, the dropped one has ended.
    EXPECT_EQ(desk::testing::wait(f.db->reader().read([](LocalDb& r) { return r.scalar(QStringLiteral("SELECT 3")); })), 3);
}

namespace {

// The visible kit confirmation inside `host`, if any.
QDialog* shownConfirm(QWidget* host)
{
    for (auto* d : host->findChildren<QDialog*>(QStringLiteral("deskConfirm")))
        if (d->isVisible())
            return d;
    return nullptr;
}

} // namespace

TEST_F(Kit, EnterPressesTheFocusedButtonOfEveryKitDialog)
{
    auto host = hostWindow();
    // A danger confirmation: Enter on a focused "إلغاء" answers no and nothing is carried out.
    struct Case
    {
        const char* focus;
        bool answer;
    };
    for (const Case c : { Case { "cancelButton", false }, Case { "confirmButton", true } }) {
        SCOPED_TRACE(c.focus);
        std::optional<bool> answer;
        confirm(host.get(), QStringLiteral("حذف الصنف"), QStringLiteral("سيُحذف الصنف نهائياً."), QStringLiteral("حذف"), true,
            [&](bool yes) { answer = yes; });
        QDialog* dialog = shownConfirm(host.get());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        auto* target = dialog->findChild<QPushButton*>(QString::fromLatin1(c.focus));
        target->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.answer);
        EXPECT_FALSE(dialog->isVisible());
    }

    // A form dialog: Enter on a focused "إلغاء" closes without saving; on the save button it saves.
    for (const bool onSave : { false, true }) {
        SCOPED_TRACE(onSave ? "save" : "cancel");
        int saves = 0;
        std::optional<bool> saved;
        auto* dialog = FormDialog::present(host.get(),
            { .title = QStringLiteral("مصروف"), .fields = { new Field({ .label = QStringLiteral("المبلغ"), .number = true }) },
                .onSave = FormDialog::SyncSave([&] {
                    ++saves;
                    return QString();
                }) },
            [&](bool ok) { saved = ok; });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QPushButton* target = onSave ? dialog->saveButton() : dialog->cancelButton();
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
        EXPECT_EQ(*saved, onSave);
        EXPECT_EQ(saves, onSave ? 1 : 0);
    }

    // Outside dialogs too: a focused kit button takes Enter.
    int clicks = 0;
    auto* plain = button(QStringLiteral("طباعة"), ButtonKind::Secondary, host.get());
    QObject::connect(plain, &QPushButton::clicked, [&] { ++clicks; });
    plain->show();
    plain->setFocus(Qt::TabFocusReason);
    QTest::keyClick(plain, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    plain->setEnabled(false);
    QTest::keyClick(plain, Qt::Key_Return);
    EXPECT_EQ(clicks, 1) << "a disabled button ignores Enter";
}

// Esc and "إلغاء" threw typed input away without asking.
TEST_F(Kit, FormDialogAsksBeforeTypedInputIsThrownAway)
{
    auto host = hostWindow();
    const auto visibleQuestion = [](QWidget* dialog) -> QDialog* {
        for (auto* d : dialog->findChildren<QDialog*>(QStringLiteral("deskConfirm")))
            if (d->isVisible())
                return d;
        return nullptr;
    };
    struct Shown
    {
        FormDialog* dialog = nullptr;
        Field* amount = nullptr;
        SearchBox* search = nullptr;
        std::optional<bool> saved;
    };
    const auto present = [&](bool confirmDiscard) {
        auto shown = std::make_shared<Shown>();
        shown->amount = new Field({ .label = QStringLiteral("المبلغ"), .text = QStringLiteral("2500"), .number = true });
        shown->search = new SearchBox({ .hint = QStringLiteral("ابحث") });
        shown->dialog = FormDialog::present(host.get(),
            { .title = QStringLiteral("دفعة للمورد"),
                .fields = { shown->search, shown->amount, new QCheckBox(QStringLiteral("نقداً")) },
                .onSave = FormDialog::SyncSave([] { return QString(); }),
                .confirmDiscard = confirmDiscard },
            [shown](bool ok) { shown->saved = ok; });
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown->dialog));
        shown->dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(shown->dialog));
        return shown;
    };

    // Nothing changed (a query in a search box is not input): Esc closes at once.
    auto first = present(true);
    QTest::keyClicks(first->search, "abc");
    EXPECT_FALSE(first->dialog->hasUnsavedInput());
    QTest::keyClick(first->search, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return first->saved.has_value(); }));
    EXPECT_FALSE(*first->saved);

    // A field changed: Esc asks; declined, the dialog stays as typed.
    auto typed = present(true);
    typed->amount->lineEdit()->setFocus();
    QTest::keyClicks(typed->amount->lineEdit(), "0");
    ASSERT_TRUE(typed->dialog->hasUnsavedInput());
    QTest::keyClick(typed->amount->lineEdit(), Qt::Key_Escape);
    QDialog* question = visibleQuestion(typed->dialog);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("تجاهل التغييرات؟"));
    question->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    QTest::qWait(0);
    EXPECT_TRUE(typed->dialog->isVisible());
    EXPECT_EQ(typed->amount->text(), QStringLiteral("25000"));
    EXPECT_FALSE(typed->saved.has_value());
    // "إلغاء" asks as well; confirmed, the dialog closes answering no.
    typed->dialog->cancelButton()->click();
    question = visibleQuestion(typed->dialog);
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    ASSERT_TRUE(waitFor([&] { return typed->saved.has_value(); }));
    EXPECT_FALSE(*typed->saved);

    // Typed back to what it held: nothing to lose. And a dialog that does not ask.
    auto back = present(true);
    retypeInto(back->amount->lineEdit(), "2500");
    EXPECT_FALSE(back->dialog->hasUnsavedInput());
    back->dialog->cancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return back->saved.has_value(); }));
    auto plain = present(false);
    retypeInto(plain->amount->lineEdit(), "9");
    plain->dialog->cancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return plain->saved.has_value(); }));
    EXPECT_FALSE(*plain->saved);
}

TEST_F(Kit, FormDialogCannotBeClosedWhileItsSaveRuns)
{
    auto host = hostWindow();
    Pending<QString> gate;
    int saves = 0;
    int answers = 0;
    std::optional<bool> saved;
    auto* dialog = FormDialog::present(host.get(),
        { .title = QStringLiteral("دفعة للمورد"),
            .fields = { new Field({ .label = QStringLiteral("المبلغ"), .text = QStringLiteral("2500"), .number = true }) },
            .onSave = FormDialog::AsyncSave([&]() -> QCoro::Task<QString> {
                ++saves;
                co_return co_await gate;
            }) },
        [&](bool ok) {
            ++answers;
            saved = ok;
        });
    QPointer<FormDialog> guard(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    dialog->save();
    ASSERT_TRUE(dialog->busy());

    // Esc, "إلغاء" (by mouse and by Enter) and the close box all leave the running save alone.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    dialog->cancelButton()->click();
    dialog->reject();
    EXPECT_FALSE(dialog->close());
    QTest::qWait(0);
    ASSERT_TRUE(guard);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->busy());
    EXPECT_FALSE(saved.has_value());

    // The save ends: the dialog closes as saved, answered once.
    gate.resolver()(QString());
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    QTest::qWait(0);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(saves, 1);

    // Once the save has ended (here with an error), "إلغاء" closes again.
    std::optional<bool> second;
    auto* again = FormDialog::present(host.get(),
        { .title = QStringLiteral("دفعة للمورد"), .fields = {}, .onSave = FormDialog::SyncSave([] { return QStringLiteral("المبلغ مطلوب."); }) },
        [&](bool ok) { second = ok; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again));
    again->save();
    EXPECT_FALSE(again->busy());
    QTest::mouseClick(again->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return second.has_value(); }));
    EXPECT_FALSE(*second);
}

namespace {

// A page that tells whether its destructor is running.
class DyingPage : public QWidget
{
public:
    using QWidget::QWidget;
    ~DyingPage() override
    {
        dying = true;
        // Children (and the dialogs they own) go while this flag is up.
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        dying = false;
    }
    static inline bool dying = false;
};

} // namespace

TEST_F(Kit, DialogsCloseWithThePageThatOpenedThemAndAnswerNoOutsideItsDestructor)
{
    auto host = hostWindow();
    struct Answer
    {
        std::optional<bool> value;
        bool duringDestructor = false;
    };
    for (const bool discard : { false, true }) {
        SCOPED_TRACE(discard ? "page discarded (closeDialogs, then deleteLater)" : "page deleted");
        auto* page = new DyingPage(host.get());
        page->setGeometry(0, 0, 900, 600);
        page->show();
        auto* inner = new QPushButton(QStringLiteral("حذف"), page); // the control that asked

        Answer confirmed, formed, awaited;
        confirm(inner, QStringLiteral("حذف الصنف"), QStringLiteral("سيُحذف الصنف نهائياً."), QStringLiteral("حذف"), true, [&](bool yes) {
            confirmed.value = yes;
            confirmed.duringDestructor = DyingPage::dying;
        });
        FormDialog::present(inner, { .title = QStringLiteral("مصروف"), .fields = {}, .onSave = FormDialog::SyncSave([] { return QString(); }) },
            [&](bool ok) {
                formed.value = ok;
                formed.duringDestructor = DyingPage::dying;
            });
        auto task = [](QWidget* context, Answer* out) -> QCoro::Task<> {
            out->value = co_await confirm(context, QStringLiteral("إغلاق الصندوق"), QStringLiteral("هل تريد المتابعة؟"), QStringLiteral("متابعة"));
            out->duringDestructor = DyingPage::dying;
        }(page, &awaited);
        QList<QPointer<QDialog>> dialogs;
        for (auto* d : page->findChildren<QDialog*>())
            dialogs << d;
        ASSERT_EQ(dialogs.size(), 3);
        EXPECT_TRUE(host->findChildren<QDialog*>(Qt::FindDirectChildrenOnly).isEmpty()) << "the page owns them, not the window";

        if (discard) {
            closeDialogs(page);
            for (const auto& d : dialogs)
                EXPECT_TRUE(!d || !d->isVisible()) << "closed at once, before the page is deleted";
            page->hide();
            page->deleteLater();
        } else {
            delete page;
        }
        EXPECT_FALSE(confirmed.value.has_value()) << "never answered from inside the page's going";
        ASSERT_TRUE(waitFor([&] { return confirmed.value && formed.value && awaited.value; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const Answer* a : { &confirmed, &formed, &awaited }) {
            EXPECT_FALSE(*a->value);
            EXPECT_FALSE(a->duringDestructor);
        }
        for (const auto& d : dialogs)
            EXPECT_TRUE(d.isNull());
    }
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

TEST_F(Kit, BusyButtonKeepsItsSizeAndRefusesPressesWhileBusy)
{
    auto host = hostWindow();
    int presses = 0;
    auto* b = new BusyButton(QStringLiteral("ربط الجهاز والدخول"), host.get());
    QObject::connect(b, &QPushButton::clicked, [&] { ++presses; });
    b->resize(300, 44);
    b->show();
    const int minimum = b->minimumWidth();
    b->setBusy(true);
    EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(b->text().isEmpty());
    EXPECT_GE(b->minimumWidth(), 300) << "the label's width stays while it is away";
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(presses, 0);
    b->setBusy(false);
    EXPECT_EQ(b->text(), QStringLiteral("ربط الجهاز والدخول"));
    EXPECT_EQ(b->minimumWidth(), minimum);
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(presses, 1);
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
