#pragma once

#include <QString>
#include <functional>

namespace desk {

struct PlatformServices;

// Desktop notifications through the platform services. Set up once; when that
// fails the program runs without them and show() does nothing.
class Alerts
{
public:
    explicit Alerts(PlatformServices* platform = nullptr) : m_platform(platform) { }

    void setPlatform(PlatformServices* platform) { m_platform = platform; }
    bool ready() const { return m_ready; }

    // Registers the program under its name; failures are silent.
    void init(const QString& appName);
    // Shows one notification; ignored when not set up or when it fails.
    void show(const QString& title, const QString& body, const QString& tag = {});
    // The global action of a click on any notification.
    void onClick(std::function<void(const QString& tag)> handler);

private:
    PlatformServices* m_platform = nullptr;
    bool m_ready = false;
};

} // namespace desk
