#include "runner/host_api.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

// An application module for tests of the executable. It writes what happens to
// its window, one word a line, into the file named by VELMORA_TEST_EVENTS, and
// behaves after VELMORA_TEST_MODE: "fail" refuses to start; "minimize" minimises
// the window after the first frame and closes it once it is restored.
namespace {

void record(const QString& event)
{
    QFile file(qEnvironmentVariable("VELMORA_TEST_EVENTS"));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(event.toUtf8() + '\n');
}

class WindowWatcher : public QObject
{
public:
    WindowWatcher(QMainWindow* window, bool minimizeThenClose)
        : QObject(window), m_window(window), m_minimizeThenClose(minimizeThenClose)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::WindowStateChange)
            return false;
        const Qt::WindowStates state = m_window->windowState();
        if (state & Qt::WindowMinimized) {
            record(QStringLiteral("minimized"));
            m_wasMinimized = true;
        } else if (m_wasMinimized) {
            record(QStringLiteral("restored"));
            if (m_minimizeThenClose)
                QTimer::singleShot(0, m_window, &QWidget::close);
        } else if (state & Qt::WindowMaximized) {
            record(QStringLiteral("maximized"));
            if (m_minimizeThenClose)
                QTimer::singleShot(0, m_window, &QWidget::showMinimized);
        }
        return false;
    }

private:
    QMainWindow* m_window;
    bool m_minimizeThenClose;
    bool m_wasMinimized = false;
};

} // namespace

VELMORA_APP_API int velmora_app_start(VelmoraHost* host)
{
    record(QStringLiteral("started"));
    const QString mode = qEnvironmentVariable("VELMORA_TEST_MODE");
    if (mode == QStringLiteral("fail"))
        return 7;
    new WindowWatcher(host->window, mode == QStringLiteral("minimize"));
    host->window->setCentralWidget(new QLabel(QStringLiteral("test")));
    QTimer::singleShot(0, host->window, [host = *host] { host.firstFrame(host.ctx); });
    return 0;
}
