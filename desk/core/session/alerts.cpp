/*
 * Forwards to optional platform callbacks and keeps what they throw from the caller; show() needs
 * an init() that succeeded, while onClick() works without one.
 */
#include "desk/core/session/alerts.h"

#include "desk/core/platform/platform.h"

namespace desk {

void Alerts::init(const QString& appName)
{
    // A failed attempt leaves m_ready false, so a later call tries again; after a success further
    // calls do nothing.
    if (m_ready || !m_platform || !m_platform->initNotifications)
        return;
    try {
        m_ready = m_platform->initNotifications(appName);
    } catch (...) {
        m_ready = false;
    }
}

void Alerts::show(const QString& title, const QString& body, const QString& tag)
{
    if (!m_ready || !m_platform || !m_platform->notify)
        return;
    try {
        m_platform->notify(title, body, tag);
    } catch (...) {
        // A notification that cannot be shown is not worth failing the caller.
    }
}

void Alerts::onClick(std::function<void(const QString& tag)> handler)
{
    if (!m_platform || !m_platform->setNotificationClickHandler)
        return;
    try {
        m_platform->setNotificationClickHandler(std::move(handler));
    } catch (...) {
    }
}

} // namespace desk
