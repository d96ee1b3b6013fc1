#include "runner/host_window.h"

#ifdef Q_OS_WIN
#  include <windows.h>
#  include <dwmapi.h>
#endif

namespace velmora {

HostWindow::HostWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QString::fromLatin1(kTitle));
    setMinimumSize(kMinimumSize);
    // Qt scales logical sizes by the screen's factor, as the system does for DPI-aware windows.
    move(kOrigin);
    resize(kSize);
}

void HostWindow::showAfterFirstFrame()
{
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    showMaximized();
}

void HostWindow::firstFrameCallback(void* ctx)
{
    if (ctx)
        static_cast<HostWindow*>(ctx)->showAfterFirstFrame();
}

void HostWindow::comeForward()
{
    if (!m_firstFrameSeen)
        return;
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
#ifdef Q_OS_WIN
    // The starting instance allowed us to take the foreground (AllowSetForegroundWindow).
    SetForegroundWindow(reinterpret_cast<HWND>(winId()));
#endif
}

#ifdef Q_OS_WIN

void HostWindow::applyTitleBarTheme()
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER,
                                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS)
        return; // no setting: the title bar keeps the system's default
    const BOOL dark = light == 0 ? TRUE : FALSE;
    constexpr DWORD kImmersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
    DwmSetWindowAttribute(reinterpret_cast<HWND>(winId()), kImmersiveDarkMode, &dark, sizeof(dark));
}

void HostWindow::showEvent(QShowEvent* event)
{
    applyTitleBarTheme();
    QMainWindow::showEvent(event);
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED)
        applyTitleBarTheme();
    else if (msg->message == WM_SETTINGCHANGE && msg->lParam
             && lstrcmpW(reinterpret_cast<LPCWSTR>(msg->lParam), L"ImmersiveColorSet") == 0)
        applyTitleBarTheme(); // the light/dark app mode switch announces itself this way
    return QMainWindow::nativeEvent(eventType, message, result);
}

#endif

} // namespace velmora
