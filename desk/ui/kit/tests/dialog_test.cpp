// Dialogs, toasts and buttons: FormDialog, confirm, the toast strip, SplitScreen, Enter on every dialog, dialogs ending with their page, BusyButton.
#include "desk/ui/kit/tests/kit_fixture.h"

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
