// The settings screen: who may edit the profile and what saving sends, the map button,
// the print panel's settings and test print, the sync log, the status rows and unlinking.
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/print/tests/pdf_reading.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/ui/kit/field.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/screens/settings/print_panel.h"
#include "desk/ui/screens/settings/profile_panel.h"
#include "desk/ui/screens/settings/settings_parts.h"
#include "desk/ui/screens/settings/settings_screen.h"
#include "desk/ui/screens/settings/sync_log.h"
#include "desk/ui/theme/theme.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

using namespace desk;
using desk::testing::SignedInDesk;

namespace {

bool waitFor(const std::function<bool()>& pred, int ms = 20'000) { return QTest::qWaitFor(pred, ms); }

// The settings screen in a window of its own, over a signed-in session.
class SettingsTest : public ::testing::Test
{
protected:
    void open(const QString& role)
    {
        applyDeskTheme(*qApp);
        session = std::make_unique<SignedInDesk>(role);
        window = std::make_unique<QWidget>();
        window->resize(1200, 900);
        screen = new SettingsScreen(session->desk(), {}, window.get());
        auto* lay = new QVBoxLayout(window.get());
        lay->addWidget(screen);
        window->show();
        // Shortcuts answer in the active window only.
        QApplication::setActiveWindow(window.get());
        waitFor([&] { return QApplication::activeWindow() == window.get(); }, 2000);
    }

    void TearDown() override
    {
        window.reset();
        session.reset();
    }

    Desk& desk() { return session->desk(); }
    QString toastText() const
    {
        QWidget* t = currentToast(screen);
        return t ? t->property("message").toString() : QString();
    }
    QDialog* confirmDialog() const { return window->findChild<QDialog*>(QStringLiteral("deskConfirm")); }
    static void type(Field* f, const QString& text)
    {
        f->lineEdit()->setFocus();
        f->lineEdit()->selectAll();
        QTest::keyClick(f->lineEdit(), Qt::Key_Delete);
        // Key by key, as a keyboard types it, Arabic-Indic digits included.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(f->lineEdit(), &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(f->lineEdit(), &release);
        }
    }

    std::unique_ptr<SignedInDesk> session;
    std::unique_ptr<QWidget> window;
    SettingsScreen* screen = nullptr;
};

} // namespace

TEST_F(SettingsTest, OnlyTheOwnerSavesTheProfileAndOthersReadTheOwnerOnlyLine)
{
    open(QStringLiteral("assistant"));
    ProfilePanel* p = screen->profile();
    EXPECT_EQ(p->objectName(), QStringLiteral("_ProfilePanel"));
    EXPECT_FALSE(p->saveButton()->isVisibleTo(window.get()));
    EXPECT_EQ(p->lineText(), QStringLiteral("يعدّلها مالك الحساب فقط."));
    EXPECT_TRUE(p->phone()->lineEdit()->isReadOnly());

    // The panel follows the session: the same screen once the user is the owner.
    session->setRole(QStringLiteral("owner"));
    emit desk().changed();
    EXPECT_TRUE(p->saveButton()->isVisibleTo(window.get()));
    EXPECT_EQ(p->lineText(), QStringLiteral("هذه المعلومات تظهر في الإيصالات وعلى الخريطة الطبية في فيلمورا."));
    EXPECT_FALSE(p->phone()->lineEdit()->isReadOnly());
}

TEST_F(SettingsTest, SavingSendsTrimmedTextsCoordinatesAsNumbersAndKeepsOtherSettings)
{
    open(QStringLiteral("owner"));
    QVariantMap ws = desk().workspace();
    ws.insert("settings", QVariantMap { { "hours", "old" }, { "theme", "blue" } });
    desk().setWorkspace(ws);
    screen->deleteLater();
    screen = new SettingsScreen(desk(), {}, window.get());
    window->layout()->addWidget(screen);
    screen->show();
    ProfilePanel* p = screen->profile();
    EXPECT_EQ(p->hours()->text(), QStringLiteral("old"));

    type(p->phone(), QStringLiteral(" 0933 111 222 "));
    type(p->city(), QStringLiteral("حمص "));
    type(p->address(), QStringLiteral(" شارع الحضارة"));
    type(p->hours(), QStringLiteral(" يومياً 9 - 23 "));
    type(p->latitude(), QStringLiteral("٣٤٫٧٣"));  // Arabic-Indic digits and decimal sign
    EXPECT_EQ(p->latitude()->text(), QStringLiteral("34.73"));
    // Ctrl+Enter in any input saves, as the button does.
    QTest::keyClick(p->hours()->lineEdit(), Qt::Key_Return, Qt::ControlModifier);

    const QVariantMap sent = desk().db().getJson("workspace_changes").value_or(QVariantMap());
    EXPECT_EQ(sent.value("phone"), QStringLiteral("0933 111 222"));
    EXPECT_EQ(sent.value("city"), QStringLiteral("حمص"));
    EXPECT_EQ(sent.value("address"), QStringLiteral("شارع الحضارة"));
    EXPECT_EQ(sent.value("latitude").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(sent.value("latitude").toDouble(), 34.73);
    EXPECT_FALSE(sent.contains("longitude")) << "an empty coordinate is not sent";
    EXPECT_EQ(sent.value("settings").toMap(), (QVariantMap { { "hours", QStringLiteral("يومياً 9 - 23") }, { "theme", "blue" } }));
    EXPECT_EQ(desk().workspace().value("city"), QStringLiteral("حمص"));
    EXPECT_EQ(toastText(), QStringLiteral("حُفظ، ويصل إلى الموقع مع المزامنة."));
}

TEST_F(SettingsTest, TheMapButtonNeedsBothCoordinatesAndOpensTheirPlace)
{
    open(QStringLiteral("owner"));
    ProfilePanel* p = screen->profile();
    EXPECT_FALSE(p->mapButton()->isVisibleTo(window.get()));
    type(p->latitude(), QStringLiteral("33.51"));
    EXPECT_FALSE(p->mapButton()->isVisibleTo(window.get()));
    type(p->longitude(), QStringLiteral("٣٦٫٢٩"));
    ASSERT_TRUE(p->mapButton()->isVisibleTo(window.get()));
    QTest::mouseClick(p->mapButton(), Qt::LeftButton);
    ASSERT_EQ(session->platform().openedUrls.size(), 1);
    EXPECT_TRUE(session->platform().openedUrls[0].endsWith(QStringLiteral("33.51,36.29")))
        << session->platform().openedUrls[0].toStdString();
    type(p->latitude(), QString());
    EXPECT_FALSE(p->mapButton()->isVisibleTo(window.get()));
}

TEST_F(SettingsTest, TheSyncLogShowsTheNewestSixAndClearingEmptiesIt)
{
    const PinnedClock clock(QDateTime(QDate(2026, 3, 14), QTime(9, 41)));
    open(QStringLiteral("owner"));
    SyncLog* log = screen->syncLog();
    EXPECT_EQ(log->shownTexts(), QStringList { QStringLiteral("لا مشاكل. كل ما سُجّل على هذا الجهاز وصل إلى حسابك.") });
    EXPECT_FALSE(log->clearButton()->isVisibleTo(window.get()));

    for (int k = 1; k <= 10; ++k)
        desk::testing::DeskProbe(desk())._log(k % 2 ? QStringLiteral("rejected") : QStringLiteral("renumbered"), QStringLiteral("مشكلة %1").arg(k));
    emit desk().changed();
    QStringList newest;
    for (int k = 10; k > 4; --k)
        newest << QStringLiteral("مشكلة %1").arg(k);
    EXPECT_EQ(log->shownTexts(), newest);
    const QList<QLabel*> times = log->findChildren<QLabel*>(QStringLiteral("syncLogTime"));
    ASSERT_EQ(times.size(), 6);
    EXPECT_EQ(times[0]->text(), QStringLiteral("2026/03/14  09:41"));

    ASSERT_TRUE(log->clearButton()->isVisibleTo(window.get()));
    QTest::mouseClick(log->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(desk().syncLog().isEmpty());
    EXPECT_EQ(log->shownTexts(), QStringList { QStringLiteral("لا مشاكل. كل ما سُجّل على هذا الجهاز وصل إلى حسابك.") });
    EXPECT_EQ(SyncLog::timeOf(QStringLiteral("yesterday")), QStringLiteral("—"));
}

TEST_F(SettingsTest, StatusAndAccountRowsFollowTheSession)
{
    struct Case
    {
        SyncState state;
        QString error;
        QString shown;
    };
    for (const Case& c : { Case { SyncState::idle, {}, QStringLiteral("متزامن") },
                           Case { SyncState::syncing, {}, QStringLiteral("جارٍ المزامنة…") },
                           Case { SyncState::offline, QStringLiteral("x"), QStringLiteral("بدون إنترنت — العمل مستمر على الجهاز") },
                           Case { SyncState::error, QStringLiteral("رفض الخادم الطلب."), QStringLiteral("رفض الخادم الطلب.") },
                           Case { SyncState::error, {}, QStringLiteral("خطأ") } })
        EXPECT_EQ(SettingsScreen::statusText(c.state, c.error), c.shown);

    open(QStringLiteral("owner"));
    EXPECT_EQ(screen->info(QStringLiteral("الاسم")), QStringLiteral("صيدلية الشفاء"));
    EXPECT_EQ(screen->info(QStringLiteral("العملة")), QStringLiteral("SYP (ل.س)"));
    EXPECT_EQ(screen->info(QStringLiteral("المدينة")), QStringLiteral("—"));
    EXPECT_EQ(screen->info(QStringLiteral("المستخدم الحالي")), QStringLiteral("أحمد"));
    EXPECT_EQ(screen->info(QStringLiteral("آخر مزامنة")), QStringLiteral("—"));
    EXPECT_EQ(screen->info(QStringLiteral("الخادم")), QStringLiteral("—"));
    EXPECT_EQ(screen->info(QStringLiteral("الحالة")), QStringLiteral("متزامن"));

    QVariantMap ws = desk().workspace();
    ws.insert("city", QStringLiteral("اللاذقية"));
    desk().setWorkspace(ws);
    emit desk().changed();
    EXPECT_EQ(screen->info(QStringLiteral("المدينة")), QStringLiteral("اللاذقية"));
}

TEST_F(SettingsTest, ThePrintPanelStoresEachChoiceAndPrintsATestPage)
{
    open(QStringLiteral("assistant"));
    PrintPanel* panel = screen->printing();
    EXPECT_EQ(panel->printerText(), QStringLiteral("الطابعة: تُختار عند كل طباعة"));
    EXPECT_EQ(panel->paper()->selected(), QStringLiteral("roll80"));
    EXPECT_FALSE(panel->autoSwitch()->isChecked());

    QTest::mouseClick(panel->paper()->chip("a4"), Qt::LeftButton);
    panel->autoSwitch()->setFocus();
    QTest::keyClick(panel->autoSwitch(), Qt::Key_Space);
    type(panel->footer(), QStringLiteral(" دواؤك أمانة "));
    const QVariantMap stored = DeskPrint(desk()).settings();
    EXPECT_EQ(stored.value("paper"), "a4");
    EXPECT_EQ(stored.value("auto"), true);
    EXPECT_EQ(stored.value("footer"), QStringLiteral("دواؤك أمانة"));
    EXPECT_EQ(panel->paper()->selected(), QStringLiteral("a4"));

    session->platform().printerToChoose = PrinterInfo { "XP-80C", QStringLiteral("طابعة الإيصالات") };
    QTest::mouseClick(panel->pickButton(), Qt::LeftButton);
    EXPECT_EQ(panel->printerText(), QStringLiteral("الطابعة: طابعة الإيصالات"));
    EXPECT_EQ(DeskPrint(desk()).settings().value("paper"), "a4") << "choosing a printer keeps the paper";

    // The test page goes to the chosen printer.
    QTest::mouseClick(panel->testButton(), Qt::LeftButton);
    ASSERT_EQ(session->platform().directJobs.size(), 1);
    EXPECT_EQ(session->platform().directJobs[0].jobName, QStringLiteral("تجربة طباعة"));
    const QString text = desk::testing::squeezed(desk::testing::pdfToText(session->platform().directJobs[0].pdf));
    for (const QString& part : { QStringLiteral("تجربة طباعة 1"), QStringLiteral("صنف للتجربة"), QStringLiteral("1 × 1,000"),
                                 QStringLiteral("الإجمالي"), QStringLiteral("دواؤك أمانة") })
        EXPECT_TRUE(text.contains(desk::testing::squeezed(part))) << part.toStdString();
}

TEST_F(SettingsTest, ATestPrintThatCannotPrintSaysWhyInsteadOfEndingTheProgram)
{
    open(QStringLiteral("owner"));
    session->platform().printDialog = nullptr;
    QTest::mouseClick(screen->printing()->testButton(), Qt::LeftButton);
    EXPECT_EQ(toastText(), QStringLiteral("الطباعة غير متاحة على هذا الجهاز."));
}

TEST_F(SettingsTest, AnAssistantCannotUnlink)
{
    open(QStringLiteral("assistant"));
    QTest::mouseClick(screen->unlinkButton(), Qt::LeftButton);
    EXPECT_EQ(toastText(), QStringLiteral("فك ربط الجهاز للصيدلي المسؤول أو الطبيب."));
    QTest::qWait(50);
    // Nor save the profile from the keyboard.
    QTest::keyClick(screen->profile()->phone()->lineEdit(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(desk().db().getJson("workspace_changes").has_value());
    EXPECT_EQ(confirmDialog(), nullptr);
    EXPECT_EQ(desk().stage(), Stage::ready);
}

TEST_F(SettingsTest, AManagerWithTwoUnsentChangesIsToldTheCountAndNotAsked)
{
    open(QStringLiteral("manager"));
    // Two sales' worth of rows written while the server was out of reach: the session has
    // not counted them yet, the store has.
    desk().db().insert("ph_customers", { { "name", QStringLiteral("سامي") } });
    desk().db().insert("ph_customers", { { "name", QStringLiteral("ليلى") } });
    ASSERT_EQ(desk().db().pending(), 2);

    QTest::mouseClick(screen->unlinkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), QStringLiteral("هناك تغييران لم يُرسلا بعد. اتصل بالإنترنت وزامن أولاً، وإلا يضيعان."));
    EXPECT_EQ(confirmDialog(), nullptr);
    EXPECT_EQ(desk().stage(), Stage::ready);
    EXPECT_EQ(desk().db().pending(), 2);
    EXPECT_TRUE(screen->unlinkButton()->isEnabled());
}

TEST_F(SettingsTest, UnlinkingAsksFirstAndErasesTheDeviceOnYes)
{
    open(QStringLiteral("owner"));
    QTest::mouseClick(screen->unlinkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return confirmDialog() != nullptr; }));
    EXPECT_EQ(confirmDialog()->windowTitle(), QStringLiteral("فك ربط الجهاز؟"));
    // A second press while the question is open starts nothing more.
    EXPECT_FALSE(screen->unlinkButton()->isEnabled());

    QTest::mouseClick(confirmDialog()->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !screen->unlinking(); }));
    EXPECT_EQ(desk().stage(), Stage::ready);
    EXPECT_TRUE(screen->unlinkButton()->isEnabled());

    QTest::mouseClick(screen->unlinkButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return confirmDialog() != nullptr && confirmDialog()->isVisible(); }));
    QTest::mouseClick(confirmDialog()->findChild<QPushButton*>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return desk().stage() == Stage::setup; }));
    EXPECT_TRUE(desk().workspace().isEmpty());
}
