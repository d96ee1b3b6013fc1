#pragma once

#include "runner/host_api.h"

#include <QLibrary>
#include <QString>

namespace velmora {

// The application module: loaded once and never unloaded, because the objects it
// creates live until the process ends.
class AppModule
{
public:
    explicit AppModule(const QString& path);

    // Loads the file and finds the entry; on failure error() says why.
    bool load();
    // Calls the entry; true when the module started.
    bool start(VelmoraHost* host);

    const QString& error() const { return m_error; }

private:
    QLibrary m_library;
    VelmoraAppStart m_entry = nullptr;
    QString m_error;
};

} // namespace velmora
