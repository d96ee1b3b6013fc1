#pragma once

#include "desk/core/api/api_error.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkReply;

namespace desk {

// The program's only client of the server's desktop interface: JSON over HTTP to
// server + "/api/desktop/", with the device's credentials and the program's
// identity on every request; every failure becomes an ApiError.
class Api : public QObject
{
    Q_OBJECT
public:
    // Limits of the three phases of a request, in milliseconds (see api.cpp for
    // how each one is measured).
    struct Timeouts
    {
        int connectMs = 12'000;
        int sendMs = 90'000;
        int receiveMs = 90'000;
    };

    Api(const QString& server, const QString& token, const QString& version,
        const QString& shortName, QObject* parent = nullptr);
    ~Api() override;

    QString server() const { return m_server; }
    QString token() const { return m_token; }
    void setToken(const QString& token) { m_token = token; }
    QString version() const { return m_version; }
    QString app() const { return m_app; }

    Timeouts timeouts() const { return m_timeouts; }
    void setTimeouts(const Timeouts& timeouts) { m_timeouts = timeouts; }

    // GET server/api/desktop/<path>?<query>; the answer's JSON object.
    QCoro::Task<QJsonObject> get(const QString& path, const QVariantMap& query = {});
    // POST of `body` as JSON; the answer's JSON object.
    QCoro::Task<QJsonObject> post(const QString& path, const QJsonObject& body = {});

    // The message of a transport failure when the server could not be reached.
    static QString unreachableMessage();
    // The message of every other transport failure.
    static QString connectFailedMessage();

private:
    QCoro::Task<QJsonObject> send(const QByteArray& verb, const QString& path,
                                  const QVariantMap& query, const QByteArray& body);
    QNetworkAccessManager* client();

    QString m_server;
    QString m_token;
    QString m_version;
    QString m_app;
    Timeouts m_timeouts;
    QPointer<QNetworkAccessManager> m_client;
};

} // namespace desk
