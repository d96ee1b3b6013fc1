#include "desk/ui/app/desk_app.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/texts.h"
#include "desk/ui/kit/dialogs.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/theme/theme.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace desk {

namespace {

// Stands for a stage screen that this build does not provide.
QWidget* missingScreen(const QString& title)
{
    return new EmptyState({ .icon = Icon::Lock, .title = title });
}

} // namespace

QString DeskApp::title() { return product().title; }

DeskApp::DeskApp(Desk& desk, Nav nav, ScreenFactory setup, ScreenFactory lock, SideBarFooter footer, QWidget* parent)
    : QWidget(parent)
    , m_desk(desk)
    , m_nav(std::move(nav))
    , m_setup(std::move(setup))
    , m_lock(std::move(lock))
    , m_footer(std::move(footer))
{
    setObjectName(QStringLiteral("deskApp"));
    setWindowTitle(title());
    setLayoutDirection(Qt::RightToLeft);
    setLocale(QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&m_desk, &Desk::changed, this, &DeskApp::rebuild);
    rebuild();
}

void DeskApp::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // After a run that ended without closing, the first screen says so once, when the
    // window is up to read it.
    if (m_desk.endedUnexpectedly()) {
        m_desk.clearEndedUnexpectedly();
        QTimer::singleShot(400, this, [this] {
            if (m_screen)
                toast(m_screen, Desk::unexpectedEndText(), true);
        });
    }
}

DeskShell* DeskApp::shell() const { return qobject_cast<DeskShell*>(m_screen.data()); }

void DeskApp::rebuild()
{
    QString identity;
    switch (m_desk.stage()) {
    case Stage::ready:
        identity = QStringLiteral("shell-") + m_desk.userId();
        break;
    case Stage::locked:
        identity = QStringLiteral("lock");
        break;
    case Stage::setup:
        identity = QStringLiteral("setup");
        break;
    }

    if (identity == m_identity && m_screen) {
        // Same screen: the shell takes the navigation evaluated afresh.
        if (DeskShell* s = shell())
            s->setItems(m_nav ? m_nav(m_desk) : QList<NavItem> {});
        return;
    }

    // A new stage or user: the old screen and everything typed into it go, its dialogs
    // first, so that none stays over the next screen.
    if (m_screen) {
        QWidget* old = m_screen;
        closeDialogs(old);
        m_layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_identity = identity;
    QWidget* next = nullptr;
    switch (m_desk.stage()) {
    case Stage::ready:
        next = new DeskShell(m_desk, m_nav ? m_nav(m_desk) : QList<NavItem> {}, m_footer);
        break;
    case Stage::locked:
        next = m_lock ? m_lock(m_desk) : missingScreen(QStringLiteral("شاشة القفل"));
        break;
    case Stage::setup:
        next = m_setup ? m_setup(m_desk) : missingScreen(QStringLiteral("إعداد الجهاز"));
        break;
    }
    next->setParent(this);
    next->setProperty("screenIdentity", identity);
    m_layout->addWidget(next);
    m_screen = next;
    next->show();
}

void prepareDeskApplication(QApplication& app)
{
    applyDeskTheme(app);
    // Arabic with Latin digits: every number the program writes is Latin.
    if (QLocale().language() != QLocale::Arabic) {
        QLocale locale(QLocale::Arabic, QLocale::UnitedArabEmirates);
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        QLocale::setDefault(locale);
    }
    // The toolkit's own texts (dialog buttons, text-field menus, date pickers) in Arabic.
    static bool translated = false;
    if (!translated) {
        auto* qt = new QTranslator(&app);
        if (qt->load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QApplication::installTranslator(qt);
        else
            delete qt;
        translated = true;
    }
    // The program's own: the forms of its counted nouns ("علبتان", "3 علب").
    installTexts();
}

} // namespace desk
