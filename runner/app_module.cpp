#include "runner/app_module.h"

#include <QFileInfo>

namespace velmora {

AppModule::AppModule(const QString& path) : m_library(path) { }

bool AppModule::load()
{
    const QString path = m_library.fileName();
    if (!QFileInfo::exists(path)) {
        m_error = QStringLiteral("the application module %1 is missing").arg(path);
        return false;
    }
    if (!m_library.load()) {
        m_error = QStringLiteral("the application module %1 cannot be loaded: %2").arg(path, m_library.errorString());
        return false;
    }
    m_entry = reinterpret_cast<VelmoraAppStart>(m_library.resolve(VELMORA_APP_ENTRY));
    if (!m_entry) {
        m_error = QStringLiteral("the application module %1 has no entry %2").arg(path, QLatin1String(VELMORA_APP_ENTRY));
        return false;
    }
    return true;
}

bool AppModule::start(VelmoraHost* host)
{
    if (!m_entry) {
        m_error = QStringLiteral("the application module is not loaded");
        return false;
    }
    const int code = m_entry(host);
    if (code != 0) {
        m_error = QStringLiteral("the application module did not start (code %1)").arg(code);
        return false;
    }
    return true;
}

} // namespace velmora
