#include "runner/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#ifdef Q_OS_WIN
#  include <windows.h>
#else
#  include <unistd.h>
#endif

namespace velmora {

namespace {

// The one request a later start may send.
constexpr char kRequest[] = "forward\n";

QString makeServerName()
{
    const QString key = QString::fromLatin1(SingleInstance::kKey);
#ifdef Q_OS_WIN
    // Pipes are machine-wide: the user and the logon session make the name per logon.
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    const QString who = qEnvironmentVariable("USERDOMAIN") + u'\\' + qEnvironmentVariable("USERNAME")
        + u'#' + QString::number(session);
    const QByteArray digest = QCryptographicHash::hash(who.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return key + u'-' + QString::fromLatin1(digest);
#else
    // The user's runtime folder is private to the user; the temporary folder is shared,
    // so there the user id goes into the name.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
    return QDir(folder).filePath(key + u'-' + QString::number(::getuid()));
#endif
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), m_serverName(makeServerName()) { }

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
#ifdef Q_OS_WIN
    if (m_mutex)
        CloseHandle(static_cast<HANDLE>(m_mutex));
#endif
}

bool SingleInstance::claim()
{
#ifdef Q_OS_WIN
    m_mutex = CreateMutexW(nullptr, TRUE, L"Local\\VelmoraPharmacy-single-instance");
    if (m_mutex && GetLastError() == ERROR_ALREADY_EXISTS)
        return false;
#else
    m_lock = std::make_unique<QLockFile>(m_serverName + QStringLiteral(".lock"));
    // Only a lock whose process is gone is stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0) && m_lock->error() == QLockFile::LockFailedError)
        return false;
    // A socket left by a process that died is in the way of ours.
    QLocalServer::removeServer(m_serverName);
#endif
    listen();
    return true;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        qWarning("VelmoraPharmacy: later starts cannot reach this one: %s", qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            if (socket->bytesAvailable() > 0)
                readRequest(socket);
        }
    });
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    constexpr qint64 requestSize = sizeof(kRequest) - 1;
    if (socket->bytesAvailable() < requestSize)
        return;
    // Exactly one known request per connection; anything else is dropped.
    const QByteArray request = socket->read(requestSize);
    socket->disconnect(this);
    socket->disconnectFromServer();
    if (request == QByteArray(kRequest, requestSize))
        emit comeForwardRequested();
}

bool SingleInstance::askFirstToComeForward()
{
#ifdef Q_OS_WIN
    // Only the process the user just started may hand the foreground on.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    // The first instance may be between its claim and its listening: try for a while.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(200)) {
            socket.write(kRequest, sizeof(kRequest) - 1);
            const bool written = socket.waitForBytesWritten(2000) || socket.bytesToWrite() == 0;
            if (socket.state() == QLocalSocket::ConnectedState)
                socket.waitForDisconnected(2000);
            return written;
        }
        QThread::msleep(100);
    }
#ifdef Q_OS_WIN
    // No answer on the pipe: look for the window itself, as the title is fixed.
    if (HWND other = FindWindowW(nullptr, L"Velmora Pharmacy")) {
        ShowWindow(other, IsIconic(other) ? SW_RESTORE : SW_SHOW);
        SetForegroundWindow(other);
        return true;
    }
#endif
    return false;
}

} // namespace velmora
