#pragma once

#include "desk/core/api/api_error.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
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

    // A successful answer as it came: its JSON object (empty when the body is
    // none), whether the body was a JSON object at all (an empty object "{}" is
    // one; a cut, empty or HTML body is not), and its bytes (JSON objects lose
    // their key order once parsed).
    struct Answer
    {
        QJsonObject object;
        bool isObject = false;
        QByteArray raw;
    };

    // GET server/api/desktop/<path>?<query>; the answer's JSON object.
    QCoro::Task<QJsonObject> get(const QString& path, const QVariantMap& query = {});
    // POST of `body` as JSON; the answer's JSON object.
    QCoro::Task<QJsonObject> post(const QString& path, const QJsonObject& body = {});
    // The same requests, answering with the whole Answer.
    QCoro::Task<Answer> getAnswer(const QString& path, const QVariantMap& query = {});
    QCoro::Task<Answer> postAnswer(const QString& path, const QJsonObject& body = {});
    // POST of a body already written as JSON text (the push writes its rows directly).
    QCoro::Task<Answer> postAnswerText(const QString& path, const QByteArray& json);

    // An answer that arrived with `status` and `body`: the Answer for 200 to 299,
    // otherwise the ApiError the caller sees (its message, the body's object,
    // offline for 500 and above).
    static Answer decode(int status, const QByteArray& body);

    // A client of a linked device signs every request: without a token it
    // sends nothing and fails at once (offline, with noTokenMessage()).
    void setSignedOnly(bool signedOnly) { m_signedOnly = signedOnly; }
    bool signedOnly() const { return m_signedOnly; }

    // The session stopped using this client (unlink, a new link): requests under
    // way are cut at the next turn of the event loop, so their callers resume
    // with an ApiError, and later requests fail at once. Nothing is resumed
    // from inside this call.
    void abandon();
    bool abandoned() const { return m_abandoned; }
    // Requests sent and not yet answered.
    int inFlight() const { return m_inFlight; }

    // The message of a transport failure when the server could not be reached.
    static QString unreachableMessage();
    // The message of every other transport failure.
    static QString connectFailedMessage();
    // The message of a signed request that cannot be signed.
    static QString noTokenMessage();

signals:
    // The last request under way has ended.
    void idle();

private:
    QCoro::Task<Answer> send(QByteArray verb, QString path, QVariantMap query, QByteArray body);
    QNetworkAccessManager* client();

    QString m_server;
    QString m_token;
    QString m_version;
    QString m_app;
    Timeouts m_timeouts;
    QPointer<QNetworkAccessManager> m_client;
    QList<QPointer<QNetworkReply>> m_replies;
    int m_inFlight = 0;
    bool m_signedOnly = false;
    bool m_abandoned = false;
};

} // namespace desk
