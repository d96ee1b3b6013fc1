// The application root and the shell, offscreen: stage switch, visible entries and
// their keys, keys inside text fields, Esc on pushed pages, activity, the update
// strip and notification clicks.
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/user_error.h"
#include "desk/ui/app/desk_app.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/form_dialog.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/shell/account_banner.h"
#include "desk/ui/shell/desk_page.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/shell/notices.h"
#include "desk/ui/shell/side_bar.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace desk;
using desk::testing::SignedInDesk;

namespace {

// A page that names its section, with a text field to type into.
QWidget* sectionPage(const QString& label)
{
    auto* body = new QWidget;
    auto* field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("field"));
    auto* page = new DeskPage({ .title = label, .body = body });
    page->setObjectName(label);
    return page;
}

// The framework's view of a product navigation: labels, keys and permissions.
QList<NavItem> nav()
{
    struct Entry
    {
        const char* label;
        std::optional<Qt::Key> key;
        const char* permission;
    };
    const Entry entries[] = {
        { "الرئيسية", Qt::Key_F1, "" }, { "البيع", Qt::Key_F2, "" }, { "الأصناف والمخزون", Qt::Key_F3, "" },
        { "المشتريات", Qt::Key_F4, "purchases" }, { "الطلب من المستودعات", Qt::Key_F5, "orders" },
        { "سجل المبيعات", Qt::Key_F6, "" }, { "الزبائن", Qt::Key_F7, "" }, { "الموردون", Qt::Key_F8, "purchases" },
        { "الصندوق", std::nullopt, "" }, { "المصاريف", std::nullopt, "expenses" }, { "التقارير", Qt::Key_F9, "reports" },
        { "الإعدادات", std::nullopt, "" },
    };
    QList<NavItem> items;
    for (const Entry& e : entries) {
        const QString label = QString::fromUtf8(e.label);
        items.append({ .label = label, .page = [label](DeskShell&) { return sectionPage(label); }, .shortcut = e.key,
            .permission = QString::fromUtf8(e.permission) });
    }
    return items;
}

QStringList labels(const DeskShell& shell)
{
    QStringList out;
    for (const NavItem& item : shell._items())
        out << item.label;
    return out;
}

QStringList tileLabels(const DeskShell& shell)
{
    QStringList out;
    for (const NavTile* tile : shell.sideBar()->tiles())
        out << tile->label();
    return out;
}

QString currentLabel(const DeskShell& shell) { return shell._items()[shell.current()].label; }

// A shown, active shell in a window of its own.
struct ShownShell
{
    explicit ShownShell(Desk& desk)
        : shell(desk, nav())
    {
        shell.resize(1200, 760);
        shell.show();
        QApplication::setActiveWindow(&shell);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shell));
    }
    DeskShell shell;
};

QWidget* named(const QString& name)
{
    auto* w = new QLabel(name);
    w->setObjectName(name);
    return w;
}

} // namespace

TEST(DeskApp, OneScreenByStageAndAFreshShellPerSignIn)
{
    SignedInDesk fx;
    DeskApp app(fx.desk(), [](Desk&) { return nav(); }, [](Desk&) { return named("setupScreen"); },
        [](Desk&) { return named("lockScreen"); });
    EXPECT_EQ(app.identity(), "shell-1");
    DeskShell* first = app.shell();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(currentLabel(*first), "الرئيسية");
    first->go(2);
    EXPECT_EQ(first->opened(), (QSet<int> { 0, 2 }));

    // Any other announcement keeps the shell and where the user was.
    emit fx->changed();
    EXPECT_EQ(app.shell(), first);
    EXPECT_EQ(first->current(), 2);

    const QVariantMap user = fx->user();
    fx->lock();
    EXPECT_EQ(app.identity(), "lock");
    EXPECT_EQ(app.screen()->objectName(), "lockScreen");
    EXPECT_EQ(app.shell(), nullptr);

    // Signing in again as the same user: a fresh shell, home shown, nothing else opened.
    fx->setUser(user);
    fx->setStage(Stage::ready);
    emit fx->changed();
    ASSERT_NE(app.shell(), nullptr);
    EXPECT_EQ(app.identity(), "shell-1");
    EXPECT_EQ(app.shell()->current(), 0);
    EXPECT_EQ(app.shell()->opened(), QSet<int> { 0 });

    // Another user replaces the shell even without a stage change.
    QPointer<DeskShell> before = app.shell();
    fx->setUser({ { "id", 3 }, { "name", QStringLiteral("خالد") } });
    emit fx->changed();
    EXPECT_EQ(app.identity(), "shell-3");
    EXPECT_NE(app.shell(), before.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());

    fx->setStage(Stage::setup);
    emit fx->changed();
    EXPECT_EQ(app.identity(), "setup");
    EXPECT_EQ(app.screen()->objectName(), "setupScreen");
}

TEST(DeskShell, VisibleEntriesFollowPermissions)
{
    struct Case
    {
        const char* name;
        QString role;
        std::optional<QStringList> permissions;
        int visible;
    };
    QStringList allButPurchases = permissionKeys();
    allButPurchases.removeAll("purchases");
    const Case cases[] = {
        { "owner", "owner", std::nullopt, 12 },
        { "every permission but purchases", "assistant", allButPurchases, 10 },
        { "default permissions", "assistant", defaultPermissions(), 7 },
        { "no permission", "assistant", QStringList {}, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedInDesk fx(c.role, c.permissions);
        DeskShell shell(fx.desk(), nav());
        EXPECT_EQ(shell._items().size(), c.visible);
        EXPECT_EQ(tileLabels(shell), labels(shell));
    }
}

TEST(DeskShell, WithoutPurchasesItsEntriesAndKeysAreGone)
{
    SignedInDesk fx("assistant", defaultPermissions());
    ShownShell s(fx.desk());
    DeskShell& shell = s.shell;
    EXPECT_FALSE(labels(shell).contains("المشتريات"));
    EXPECT_FALSE(labels(shell).contains("الموردون"));
    EXPECT_FALSE(tileLabels(shell).contains("المشتريات"));
    EXPECT_FALSE(tileLabels(shell).contains("الموردون"));

    shell.goTo("البيع");
    ASSERT_EQ(currentLabel(shell), "البيع");
    for (Qt::Key key : { Qt::Key_F4, Qt::Key_F8, Qt::Key_F5, Qt::Key_F9 }) {
        QTest::keyClick(shell.currentPage(), key);
        EXPECT_EQ(currentLabel(shell), "البيع") << keyName(key).toStdString();
    }
    shell.goTo("المشتريات");
    EXPECT_EQ(currentLabel(shell), "البيع");
    EXPECT_EQ(shell.opened(), (QSet<int> { 0, 1 }));

    // Granting the permission brings both back, with their keys.
    fx.setRole("assistant", QStringList { "purchases" });
    emit fx->changed();
    EXPECT_TRUE(tileLabels(shell).contains("المشتريات"));
    EXPECT_EQ(currentLabel(shell), "البيع");
    QTest::keyClick(shell.currentPage(), Qt::Key_F8);
    EXPECT_EQ(currentLabel(shell), "الموردون");
}

TEST(DeskShell, FunctionKeysWorkInsideTextFields)
{
    SignedInDesk fx;
    ShownShell s(fx.desk());
    DeskShell& shell = s.shell;
    auto* field = shell.currentPage()->findChild<QLineEdit*>("field");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, "abc");
    ASSERT_TRUE(field->hasFocus());

    QTest::keyClick(field, Qt::Key_F3);
    EXPECT_EQ(currentLabel(shell), "الأصناف والمخزون");
    EXPECT_EQ(field->text(), "abc");

    // A held-down key repeats; a modifier makes it someone else's key.
    auto* other = shell.currentPage()->findChild<QLineEdit*>("field");
    other->setFocus();
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(other, &repeat);
    EXPECT_EQ(currentLabel(shell), "البيع");
    QTest::keyClick(shell.currentPage(), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(currentLabel(shell), "البيع");

    // The section left behind is kept as it was.
    QTest::keyClick(shell.currentPage(), Qt::Key_F1);
    EXPECT_EQ(shell.currentPage()->findChild<QLineEdit*>("field"), field);
    EXPECT_EQ(field->text(), "abc");
}

TEST(DeskShell, EscOnAPushedPageGoesBackAndOnTheFirstPageDoesNothing)
{
    SignedInDesk fx;
    ShownShell s(fx.desk());
    DeskShell& shell = s.shell;
    QWidget* first = shell.currentPage();

    // Esc on the section's first page changes nothing.
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_EQ(shell.currentPage(), first);
    EXPECT_EQ(shell.depth(0), 1);

    auto* detailBody = new QWidget;
    auto* detailField = new QLineEdit(detailBody);
    auto* detail = new DeskPage({ .title = QStringLiteral("بنادول 500 ملغ"), .body = detailBody, .back = true });
    shell.push(detail);
    QApplication::processEvents();
    EXPECT_EQ(shell.currentPage(), detail);
    EXPECT_EQ(shell.depth(0), 2);
    // The body took the focus, so Esc works at once.
    EXPECT_TRUE(detail->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(detail->backButton()->toolTip(), "رجوع (Esc)");

    QPointer<DeskPage> gone(detail);
    detailField->setFocus();
    QTest::keyClick(detailField, Qt::Key_Escape);
    EXPECT_EQ(shell.currentPage(), first);
    EXPECT_EQ(shell.depth(0), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());

    // A first page with a back button has nowhere to go back to.
    auto* second = new DeskPage({ .title = QStringLiteral("تفاصيل"), .back = true });
    shell.push(second);
    second->backButton()->click();
    EXPECT_EQ(shell.currentPage(), first);
    second = nullptr;
    EXPECT_FALSE(shell.pop(first));
    EXPECT_EQ(shell.depth(0), 1);
}

namespace {

// A pushed page holding what was typed in its field until it is saved.
class FormPage : public DeskPage
{
public:
    FormPage()
        : DeskPage({ .title = QStringLiteral("فاتورة جديدة"), .body = new QWidget, .back = true })
    {
        field = new QLineEdit(body());
    }
    bool hasUnsavedInput() const override { return !field->text().isEmpty(); }
    void discardInput() override { ++discarded; }
    QLineEdit* field = nullptr;
    int discarded = 0;
};

QDialog* leaveQuestion(QWidget* page)
{
    for (auto* d : page->findChildren<QDialog*>(QStringLiteral("deskConfirm")))
        if (d->isVisible())
            return d;
    return nullptr;
}

} // namespace

// Esc and the back button threw a half-typed page away without a word.
TEST(DeskShell, LeavingAPageWithTypedInputAsksFirstAndSwitchingSectionsKeepsIt)
{
    SignedInDesk fx;
    ShownShell s(fx.desk());
    DeskShell& shell = s.shell;
    QWidget* first = shell.currentPage();
    auto* page = new FormPage;
    QPointer<FormPage> alive(page);
    shell.push(page);
    QApplication::processEvents();

    // Nothing typed: Esc leaves at once.
    page->field->setFocus();
    QTest::keyClick(page->field, Qt::Key_Escape);
    EXPECT_EQ(shell.currentPage(), first);
    EXPECT_EQ(page->discarded, 0);

    page = new FormPage;
    alive = page;
    shell.push(page);
    QApplication::processEvents();
    page->field->setFocus();
    QTest::keyClicks(page->field, "F-17");

    // Another section and back: the page is there as it was typed.
    QTest::keyClick(page->field, Qt::Key_F2);
    EXPECT_EQ(labels(shell)[shell.current()], QStringLiteral("البيع"));
    QTest::keyClick(shell.currentPage(), Qt::Key_F1);
    ASSERT_EQ(shell.currentPage(), page);
    EXPECT_EQ(page->field->text(), QStringLiteral("F-17"));

    // Esc asks; declined, everything stays.
    page->field->setFocus();
    QTest::keyClick(page->field, Qt::Key_Escape);
    QDialog* question = leaveQuestion(page);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->windowTitle(), QStringLiteral("تجاهل التغييرات؟"));
    auto* discard = question->findChild<QPushButton*>(QStringLiteral("confirmButton"));
    EXPECT_EQ(discard->text(), QStringLiteral("تجاهل التغييرات"));
    EXPECT_EQ(shell.currentPage(), page);
    // A second Esc goes to the question, never to a second one.
    page->backButton()->click();
    int open = 0;
    for (auto* d : page->findChildren<QDialog*>(QStringLiteral("deskConfirm")))
        open += d->isVisible() ? 1 : 0;
    EXPECT_EQ(open, 1);
    question->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    QApplication::processEvents();
    EXPECT_EQ(shell.currentPage(), page);
    EXPECT_EQ(page->field->text(), QStringLiteral("F-17"));
    EXPECT_EQ(page->discarded, 0);

    // The back button asks too; confirmed, the input is thrown away and the page goes.
    page->backButton()->click();
    question = leaveQuestion(page);
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    QApplication::processEvents();
    EXPECT_EQ(shell.currentPage(), first);
    EXPECT_EQ(shell.depth(0), 1);
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(alive->discarded, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST(DeskShell, PushedPagesStayWithTheirSection)
{
    SignedInDesk fx;
    DeskShell shell(fx.desk(), nav());
    auto* detail = new DeskPage({ .title = QStringLiteral("فاتورة 12"), .back = true });
    shell.push(detail);
    shell.goTo("الزبائن");
    EXPECT_EQ(shell.depth(shell.current()), 1);
    shell.goTo("الرئيسية");
    EXPECT_EQ(shell.currentPage(), detail);
    EXPECT_EQ(&DeskShell::of(detail), &shell);
    QLabel outside;
    EXPECT_THROW(DeskShell::of(&outside), std::logic_error);
}

TEST(DeskShell, SectionsWithoutAPageShowAnEmptyStateNamingThem)
{
    SignedInDesk fx;
    DeskShell shell(fx.desk(), { { .label = QStringLiteral("الرئيسية") }, { .label = QStringLiteral("التقارير") } });
    shell.go(1);
    auto* empty = qobject_cast<EmptyState*>(shell.currentPage());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), "التقارير");
}

TEST(DeskShell, PointerPressesRecordActivity)
{
    SignedInDesk fx;
    ShownShell s(fx.desk());
    Clock::pin(QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC));
    auto* field = s.shell.currentPage()->findChild<QLineEdit*>("field");
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_EQ(fx->lastActivity(), QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC));
    Clock::pin(QDateTime(QDate(2026, 3, 1), QTime(9, 45), Qt::UTC));
    QTest::mouseClick(s.shell.sideBar()->tiles()[2], Qt::LeftButton);
    EXPECT_EQ(fx->lastActivity(), QDateTime(QDate(2026, 3, 1), QTime(9, 45), Qt::UTC));
    EXPECT_EQ(s.shell.current(), 2);
    Clock::unpin();
}

TEST(DeskShell, TileShowsItsKeyWhenCurrentOrHovered)
{
    SignedInDesk fx;
    DeskShell shell(fx.desk(), nav());
    const QList<NavTile*> tiles = shell.sideBar()->tiles();
    EXPECT_EQ(tiles[0]->shownKey(), "F1");
    EXPECT_EQ(tiles[1]->shownKey(), "");
    shell.go(1);
    EXPECT_EQ(tiles[1]->shownKey(), "F2");
    EXPECT_EQ(tiles[0]->shownKey(), "");
    EXPECT_EQ(tiles[8]->label(), "الصندوق");
    shell.go(8);
    EXPECT_EQ(tiles[8]->shownKey(), ""); // no key of its own
}

TEST(SideBar, HeaderTitleAndWorkspaceBadge)
{
    EXPECT_EQ(SideBar::headerTitle("فيلمورا للصيدليات"), "الصيدليات");
    EXPECT_EQ(SideBar::badgeFor("صيدلية الشفاء"), "ص");
    EXPECT_EQ(SideBar::badgeFor("  "), product().shortName.left(1).toUpper());
    // A letter with its vowel mark is one character to the reader.
    EXPECT_EQ(SideBar::badgeFor(QString::fromUtf8("\xd8\xb5\xd9\x8e\xd9\x8a\xd8\xaf\xd9\x84\xd9\x8a\xd8\xa9")),
        QString::fromUtf8("\xd8\xb5\xd9\x8e"));
    EXPECT_EQ(SideBar::badgeFor(QString::fromUtf8("\xf0\x9f\x8c\xbf Green")), QString::fromUtf8("\xf0\x9f\x8c\xbf"));

    SignedInDesk fx;
    DeskShell shell(fx.desk(), nav());
    EXPECT_EQ(shell.sideBar()->workspaceName(), "صيدلية الشفاء");
    EXPECT_EQ(shell.sideBar()->badgeText(), "ص");
    fx->setWorkspace({ { "id", 7 }, { "name", "" }, { "currency", "SYP" } });
    emit fx->changed();
    EXPECT_EQ(shell.sideBar()->badgeText(), product().shortName.left(1).toUpper());
}

TEST(AccountBanner, UpdateStrip)
{
    struct Case
    {
        QVariantMap offer;
        std::optional<double> progress;
        QString text;
    };
    const Case cases[] = {
        { { { "version", "3.7.0" }, { "notes", "تحسينات في البيع" } }, std::nullopt, "نسخة جديدة 3.7.0 جاهزة: تحسينات في البيع" },
        { { { "version", "3.7.0" }, { "notes", "" } }, std::nullopt, "نسخة جديدة 3.7.0 جاهزة" },
        { { { "version", "3.7.0" } }, 0.0, "جارٍ تنزيل التحديث 0%…" },
        { { { "version", "3.7.0" } }, 0.425, "جارٍ تنزيل التحديث 43%…" }, // halves away from zero
        { { { "version", "3.7.0" } }, 0.994, "جارٍ تنزيل التحديث 99%…" },
        { { { "version", "3.7.0" } }, 1.0, "جارٍ تنزيل التحديث 100%…" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccountBanner::updateText(c.offer, c.progress), c.text);

    SignedInDesk fx;
    AccountBanner banner(fx.desk());
    banner.resize(900, 60);
    banner.show();
    EXPECT_EQ(banner.text(), "");
    EXPECT_EQ(banner.sizeHint().height(), 0);
    fx->setUpdateOffer(QVariantMap { { "version", "3.7.0" }, { "notes", "" } });
    banner.refresh();
    EXPECT_EQ(banner.text(), "نسخة جديدة 3.7.0 جاهزة");
    EXPECT_TRUE(banner.updateButton()->isVisible());
    fx->setUpdateOffer(std::nullopt);
    banner.refresh();
    EXPECT_EQ(banner.text(), "");
}

TEST(DeskShell, NotificationClickOpensTheNoticesPanel)
{
    desk::testing::FakePlatform platform;
    auto session = Desk::boot(platform);
    session->setWorkspace({ { "id", 7 }, { "name", QStringLiteral("صيدلية الشفاء") }, { "currency", "SYP" } });
    session->setMembers({ SignedInDesk::member(1, QStringLiteral("أحمد"), "owner") });
    session->setUser({ { "id", 1 }, { "name", QStringLiteral("أحمد") } });
    session->setStage(Stage::ready);
    DeskShell shell(*session, nav());
    shell.show();
    EXPECT_EQ(shell.findChild<NoticesPanel*>(), nullptr);

    platform.click("notices");
    auto* panel = shell.findChild<NoticesPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(session->notificationClicked());
    // Nothing loaded: the empty text, and no "mark all" button.
    EXPECT_NE(panel->findChild<QLabel*>("noNotices"), nullptr);
    EXPECT_FALSE(panel->markAllButton()->isVisible());

    // A second click brings the same panel forward instead of another one.
    platform.click("notices");
    EXPECT_EQ(shell.findChildren<NoticesPanel*>().size(), 1);
}

TEST(DeskApp, LockingClosesTheNoticesPanelWithTheShell)
{
    SignedInDesk fx;
    DeskApp app(fx.desk(), [](Desk&) { return nav(); }, {}, [](Desk&) { return named("lockScreen"); });
    app.show();
    QPointer<NoticesPanel> panel = showNotices(app.shell(), fx.desk());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    fx->lock();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
}

namespace {

// Every kit dialog still shown anywhere in the program.
int shownDialogs()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<QDialog*>(w) && w->isVisible() ? 1 : 0;
    return n;
}

} // namespace

TEST(DeskApp, DialogsOfTheShellCloseAnsweringNoWhenTheSessionLocksOrUnlinks)
{
    for (const Stage next : { Stage::locked, Stage::setup }) {
        SCOPED_TRACE(next == Stage::locked ? "lock" : "unlink");
        SignedInDesk fx;
        DeskApp app(fx.desk(), [](Desk&) { return nav(); }, [](Desk&) { return named("setupScreen"); },
            [](Desk&) { return named("lockScreen"); });
        app.resize(1200, 760);
        app.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
        QWidget* page = app.shell()->currentPage();

        std::optional<bool> confirmed, saved, awaited;
        confirm(page, QStringLiteral("حذف الصنف؟"), QStringLiteral("سيُحذف الصنف."), QStringLiteral("حذف"), true,
            [&](bool yes) { confirmed = yes; });
        FormDialog::present(page,
            { .title = QStringLiteral("دفعة"), .fields = { new Field({ .label = QStringLiteral("المبلغ"), .number = true }) },
                .onSave = FormDialog::SyncSave([] { return QString(); }) },
            [&](bool ok) { saved = ok; });
        auto task = [](QWidget* context, std::optional<bool>* out) -> QCoro::Task<> {
            *out = co_await confirm(context, QStringLiteral("إغلاق الصندوق؟"), QStringLiteral("هل تريد المتابعة؟"), QStringLiteral("متابعة"));
        }(page, &awaited);
        ASSERT_TRUE(QTest::qWaitFor([] { return shownDialogs() == 3; }));

        if (next == Stage::locked) {
            fx->lock();
        } else {
            fx->setUser({});
            fx->setStage(Stage::setup);
            emit fx->changed();
        }
        // Gone from the screen at once, over the lock or setup screen.
        EXPECT_EQ(shownDialogs(), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return confirmed && saved && awaited; }));
        EXPECT_FALSE(*confirmed);
        EXPECT_FALSE(*saved);
        EXPECT_FALSE(*awaited);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(app.shell(), nullptr);
    }
}

TEST(DeskShell, AFailureWhileBuildingAPageShowsOnThePageAndALaterVisitTriesAgain)
{
    SignedInDesk fx;
    int builds = 0;
    bool fail = true;
    QList<NavItem> items = {
        { .label = QStringLiteral("الرئيسية"), .page = [](DeskShell&) { return sectionPage(QStringLiteral("الرئيسية")); } },
        { .label = QStringLiteral("التقارير"), .page = [&](DeskShell&) -> QWidget* {
             ++builds;
             if (fail)
                 throw UserError(QStringLiteral("التقارير من صلاحيات الصيدلي المسؤول."));
             return sectionPage(QStringLiteral("التقارير"));
         } },
        { .label = QStringLiteral("الزبائن"), .page = [](DeskShell&) -> QWidget* { throw std::runtime_error("bad column"); } },
        { .label = QStringLiteral("الموردون"), .page = [](DeskShell&) -> QWidget* { throw 42; } },
    };
    DeskShell shell(fx.desk(), items);
    shell.show();

    EXPECT_NO_THROW(shell.go(1));
    EXPECT_EQ(shell.current(), 1);
    auto* failed = qobject_cast<EmptyState*>(shell.currentPage());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->title(), QStringLiteral("تعذّر فتح «التقارير»"));
    EXPECT_EQ(failed->message(), QStringLiteral("التقارير من صلاحيات الصيدلي المسؤول."));

    EXPECT_NO_THROW(shell.go(2));
    failed = qobject_cast<EmptyState*>(shell.currentPage());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message(), QStringLiteral("bad column"));
    EXPECT_NO_THROW(shell.go(3));
    ASSERT_NE(qobject_cast<EmptyState*>(shell.currentPage()), nullptr);

    // Coming back builds the page again; once it builds, it stays.
    fail = false;
    shell.go(0);
    shell.go(1);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(shell.currentPage()->objectName(), QStringLiteral("التقارير"));
    shell.go(0);
    shell.go(1);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(shell.depth(1), 1);
}
