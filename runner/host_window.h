#pragma once

#include <QMainWindow>
#include <QSize>
#include <QPoint>

namespace velmora {

// The program's one top-level window. It is created hidden at its restored
// geometry and shown maximised once the application module drew its first screen.
class HostWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Velmora Pharmacy";
    static constexpr QPoint kOrigin { 40, 30 };
    static constexpr QSize kSize { 1366, 820 };
    static constexpr QSize kMinimumSize { 1100, 680 };

    explicit HostWindow(QWidget* parent = nullptr);

    // The module's first frame: show maximised, once.
    void showAfterFirstFrame();
    bool firstFrameSeen() const { return m_firstFrameSeen; }

    // Another start of the program asked for this window: restore it when
    // minimised and bring it to the front. Before the first frame there is
    // nothing to show yet, so the request is dropped.
    void comeForward();

    // The host API's first-frame callback; ctx is the HostWindow.
    static void firstFrameCallback(void* ctx);

protected:
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void showEvent(QShowEvent* event) override;
#endif

private:
#ifdef Q_OS_WIN
    // Dark or light title bar after the user's "AppsUseLightTheme" setting.
    void applyTitleBarTheme();
#endif
    bool m_firstFrameSeen = false;
};

} // namespace velmora
