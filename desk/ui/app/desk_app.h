#pragma once

#include "desk/ui/shell/nav_item.h"
#include "desk/ui/shell/side_bar.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QApplication;
class QVBoxLayout;

namespace desk {

class Desk;
class DeskShell;

// The application root: one screen chosen by the session's stage, the setup screen
// while the device is not linked, the lock screen while nobody is signed in, and a
// shell of the product's navigation once a user is signed in. A screen is replaced
// only when its identity changes ("setup", "lock", "shell-" + the user's id), so a
// change of stage or of user starts afresh and every other change keeps it.
class DeskApp : public QWidget
{
    Q_OBJECT
public:
    using Nav = std::function<QList<NavItem>(Desk& desk)>;
    using ScreenFactory = std::function<QWidget*(Desk& desk)>;

    // `setup` and `lock` build the stage screens (none: a stand-in naming the stage);
    // `footer` builds what every shell's sidebar shows under the bell.
    DeskApp(Desk& desk, Nav nav, ScreenFactory setup = {}, ScreenFactory lock = {}, SideBarFooter footer = {},
            QWidget* parent = nullptr);

    // The identity of the screen shown now.
    QString identity() const { return m_identity; }
    QWidget* screen() const { return m_screen; }
    DeskShell* shell() const;

    // The application's title, "فيلمورا للصيدليات".
    static QString title();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void rebuild();

    Desk& m_desk;
    Nav m_nav;
    ScreenFactory m_setup;
    ScreenFactory m_lock;
    SideBarFooter m_footer;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_screen;
    QString m_identity;
};

// Prepares the application for the root: the theme, right to left, the Arabic
// locale with Latin digits and the toolkit's own texts in Arabic.
void prepareDeskApplication(QApplication& app);

} // namespace desk
