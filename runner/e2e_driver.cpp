#include "runner/e2e_driver.h"

#include "desk/core/platform/platform.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

// Qt's own entry for key presses that may be shortcuts, as QTest uses it.
Q_WIDGETS_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                                   const QString& text, bool autorep, ushort count);

namespace velmora {

namespace {

QWidget* visibleNamed(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            return top;
        for (QWidget* w : top->findChildren<QWidget*>(name))
            if (w->isVisible())
                return w;
    }
    return nullptr;
}

// One key pressed and released on `target`, shortcuts first, as a keyboard would. Shortcuts
// work in the active window only, and without a window manager nothing activates it.
void press(QWidget* target, int key, const QString& text = {})
{
    if (QWidget* window = target->window(); window && !window->isActiveWindow())
        QApplication::setActiveWindow(window);
    QPointer<QWidget> guard(target);
    if (!qt_sendShortcutOverrideEvent(target, 0, key, Qt::NoModifier, text, false, 1)) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &down);
    }
    if (guard) {
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(guard, &up);
    }
}

int keyCode(const QString& name)
{
    static const QMap<QString, int> keys {
        { QStringLiteral("Return"), Qt::Key_Return }, { QStringLiteral("Enter"), Qt::Key_Enter },
        { QStringLiteral("Tab"), Qt::Key_Tab },       { QStringLiteral("Escape"), Qt::Key_Escape },
    };
    if (keys.contains(name))
        return keys.value(name);
    if (name.startsWith(u'F')) {
        const int n = name.mid(1).toInt();
        if (n >= 1 && n <= 12)
            return Qt::Key_F1 + n - 1;
    }
    return 0;
}

} // namespace

E2eDriver* E2eDriver::startIfAsked(QWidget* window, desk::PlatformServices& platform)
{
    const QString folder = qEnvironmentVariable("VELMORA_E2E_DRIVER");
    if (folder.isEmpty())
        return nullptr;
    return new E2eDriver(folder, window, platform);
}

E2eDriver::E2eDriver(const QString& folder, QWidget* window, desk::PlatformServices& platform)
    : QObject(window), m_folder(folder), m_window(window), m_timer(new QTimer(this))
{
    QDir().mkpath(folder);
    const auto keep = [folder](const desk::PrintJob& job) {
        for (int n = 1;; ++n) {
            const QString path = QDir(folder).filePath(QStringLiteral("printed-%1.pdf").arg(n));
            if (QFile::exists(path))
                continue;
            QSaveFile out(path);
            return out.open(QIODevice::WriteOnly) && out.write(job.pdf) == job.pdf.size() && out.commit();
        }
    };
    platform.printJob = [keep](const desk::PrintJob& job, const QString&) { return keep(job); };
    platform.printDialog = keep;
    connect(m_timer, &QTimer::timeout, this, &E2eDriver::poll);
    m_timer->start(150);
}

void E2eDriver::poll()
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("command.txt"));
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    QString command = QString::fromUtf8(file.readAll()).trimmed();
    file.close();
    file.remove();
    // A leading "#TAG" comes back at the head of the answer: a late answer to an earlier
    // command is then not taken for the answer to the next one.
    QString tag;
    if (command.startsWith(u'#')) {
        tag = command.section(u' ', 0, 0) + u' ';
        command = command.section(u' ', 1);
    }
    const QString answer = tag + run(command);
    QSaveFile out(QDir(m_folder).filePath(QStringLiteral("answer.txt")));
    if (out.open(QIODevice::WriteOnly)) {
        out.write(answer.toUtf8() + '\n');
        out.commit();
    }
}

QString E2eDriver::run(const QString& command)
{
    const QString verb = command.section(u' ', 0, 0);
    const QString name = command.section(u' ', 1, 1);
    const QString rest = command.section(u' ', 2);
    if (verb == QLatin1String("version"))
        return QStringLiteral("ok ") + QApplication::applicationVersion();
    if (verb == QLatin1String("window"))
        return QStringLiteral("ok visible=%1 minimized=%2 active=%3")
            .arg(int(m_window->isVisible()))
            .arg(int(m_window->isMinimized()))
            .arg(int(m_window->isActiveWindow()));
    if (verb == QLatin1String("close")) {
        QTimer::singleShot(0, m_window, &QWidget::close);
        return QStringLiteral("ok");
    }
    if (verb == QLatin1String("minimize")) {
        m_window->showMinimized();
        return QStringLiteral("ok");
    }
    QWidget* target = name == QLatin1String("-") ? QApplication::focusWidget() : visibleNamed(name);
    if (!target && name == QLatin1String("-"))
        target = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : m_window;
    if (verb == QLatin1String("find"))
        return target ? QStringLiteral("ok") : QStringLiteral("no");
    if (!target)
        return QStringLiteral("no ") + name;
    if (verb == QLatin1String("type")) {
        auto* edit = qobject_cast<QLineEdit*>(target);
        if (!edit)
            edit = target->findChild<QLineEdit*>();
        if (!edit)
            return QStringLiteral("fail no text field in ") + name;
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll(); // what was there is typed over, as a user would
        for (const QChar c : rest)
            press(edit, c.isDigit() ? Qt::Key_0 + c.digitValue() : c.toUpper().unicode(), QString(c));
        return QStringLiteral("ok");
    }
    if (verb == QLatin1String("key")) {
        const int key = keyCode(rest);
        if (!key)
            return QStringLiteral("fail unknown key ") + rest;
        press(target, key);
        return QStringLiteral("ok");
    }
    if (verb == QLatin1String("click")) {
        auto* button = qobject_cast<QAbstractButton*>(target);
        if (!button)
            return QStringLiteral("fail not a button: ") + name;
        button->click();
        return QStringLiteral("ok");
    }
    if (verb == QLatin1String("row")) {
        auto* view = qobject_cast<QAbstractItemView*>(target);
        if (!view)
            view = target->findChild<QAbstractItemView*>();
        if (!view || !view->model())
            return QStringLiteral("fail no list in ") + name;
        const QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r)
            if (model->index(r, 0, view->rootIndex()).data(Qt::DisplayRole).toString() == rest)
                return QStringLiteral("ok");
        return QStringLiteral("no");
    }
    if (verb == QLatin1String("text")) {
        if (auto* label = qobject_cast<QLabel*>(target))
            return QStringLiteral("ok ") + label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(target))
            return QStringLiteral("ok ") + edit->text();
        if (auto* button = qobject_cast<QAbstractButton*>(target))
            return QStringLiteral("ok ") + button->text();
        return QStringLiteral("fail no text in ") + name;
    }
    return QStringLiteral("fail unknown command ") + verb;
}

} // namespace velmora
