#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace velmora {

// One running program per logon. The first start claims the instance (on
// Windows the named mutex, elsewhere a lock file) and listens on a local socket
// scoped to the user; a later start asks it through that socket to bring its
// window forward, then ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kKey = "VelmoraPharmacy-single-instance";

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first; it then answers later starts. When
    // the claim cannot be made at all the process carries on as the first.
    bool claim();

    // From a later start: asks the first instance to come forward. True when
    // the request was delivered.
    bool askFirstToComeForward();

    // The local socket's name (a path on Unix, a pipe name on Windows).
    const QString& serverName() const { return m_serverName; }

signals:
    void comeForwardRequested();

private:
    void listen();
    void readRequest(QLocalSocket* socket);

    QString m_serverName;
    QLocalServer* m_server = nullptr;
#ifdef Q_OS_WIN
    void* m_mutex = nullptr;
#else
    std::unique_ptr<QLockFile> m_lock;
#endif
};

} // namespace velmora
