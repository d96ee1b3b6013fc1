#pragma once

#include <QObject>
#include <QString>

class QTimer;
class QWidget;

namespace desk {
struct PlatformServices;
}

namespace velmora {

// Lets a script drive the running program as a user would, for the end-to-end run of
// the installed Windows program under Wine (scripts/windows.sh e2e), where no test
// framework reaches inside the process. Off unless the environment variable
// VELMORA_E2E_DRIVER names a folder: the program then reads one command at a time
// from "command.txt" there and writes its answer to "answer.txt" ("ok ...", "no",
// "fail ..."; a command that starts with "#TAG " is answered "#TAG ..."). Commands name
// widgets by object name:
//   find NAME           a visible widget of that name exists
//   type NAME TEXT      focuses NAME's text field and types TEXT over what it holds
//   key NAME|- KEY      presses KEY (Return, Tab, Escape, F1 ... F12) on NAME or the focus
//   click NAME          clicks the button NAME
//   text NAME           the text NAME shows
//   row NAME TEXT       the list NAME (or the one inside it) has a row whose first text is TEXT
//   window              the main window's state: visible, minimized, active
//   minimize            minimises the main window
//   close               closes the main window (the program ends)
//   version             the program's version
// While it runs, printing keeps each job's PDF as "printed-N.pdf" in the folder in place of
// a printer and the print dialog (printing through Wine's own printer driver crashes Wine).
class E2eDriver : public QObject
{
    Q_OBJECT
public:
    // Started only when the variable is set; none otherwise.
    static E2eDriver* startIfAsked(QWidget* window, desk::PlatformServices& platform);

private:
    E2eDriver(const QString& folder, QWidget* window, desk::PlatformServices& platform);
    void poll();
    QString run(const QString& command);

    QString m_folder;
    QWidget* m_window;
    QTimer* m_timer;
};

} // namespace velmora
