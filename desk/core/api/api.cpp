#include "desk/core/api/api.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace desk {

namespace {

// How the three limits are measured with what QNetworkReply tells us. Qt offers
// no per-phase time-outs (QNetworkRequest::setTransferTimeout covers the whole
// exchange as one inactivity limit), so one QTimer per request follows the
// phases and aborts the reply when the running phase's limit expires:
// - connect: from issuing the request (restarted by socketStartedConnecting)
//   until Qt reports the request head written (requestSent) or the first body
//   bytes written (uploadProgress), i.e. name look-up, TCP connect and TLS
//   handshake together;
// - send: while a body is being written, restarted by every uploadProgress,
//   until uploadProgress reports the whole body written; a server that stops
//   reading stalls uploadProgress and the limit expires;
// - receive: from the end of sending (requestSent for a request without body),
//   restarted by every metaDataChanged, downloadProgress and readyRead, until
//   finished; i.e. the longest silence while waiting for and reading the answer.
// An answer that starts before the request is fully sent (say a refusal of a
// large body) moves straight to the receive phase.
class PhaseWatch : public QObject
{
public:
    enum Phase { Connect, Send, Receive, Done };

    PhaseWatch(QNetworkReply* reply, const Api::Timeouts& limits, qint64 bodySize)
        : QObject(reply)
        , m_reply(reply)
        , m_limits(limits)
        , m_bodyDone(bodySize <= 0)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_expired = m_phase;
            m_reply->abort();
        });
        connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] {
            if (m_phase == Connect)
                enter(Connect);
        });
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            if (m_phase == Connect || m_phase == Send)
                enter(m_bodyDone ? Receive : Send);
        });
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (m_answered || m_phase == Done || sent <= 0)
                return;
            if (total > 0 && sent >= total) {
                m_bodyDone = true;
                enter(Receive);
            } else {
                enter(Send);
            }
        });
        auto received = [this] {
            if (m_phase == Done)
                return;
            m_answered = true;
            enter(Receive);
        };
        connect(reply, &QNetworkReply::metaDataChanged, this, received);
        connect(reply, &QNetworkReply::downloadProgress, this, received);
        connect(reply, &QNetworkReply::readyRead, this, received);
        connect(reply, &QNetworkReply::finished, this, [this] {
            m_phase = Done;
            m_timer.stop();
        });
        enter(Connect);
    }

    // The phase whose limit aborted the request, or Done when none did.
    Phase expired() const { return m_expired; }

private:
    void enter(Phase phase)
    {
        m_phase = phase;
        const int ms = phase == Connect ? m_limits.connectMs
                     : phase == Send    ? m_limits.sendMs
                                        : m_limits.receiveMs;
        m_timer.start(ms);
    }

    QNetworkReply* m_reply;
    Api::Timeouts m_limits;
    QTimer m_timer;
    Phase m_phase = Connect;
    Phase m_expired = Done;
    bool m_bodyDone = true;
    bool m_answered = false;
};

// Transport failures that mean the server could not be reached.
bool isUnreachable(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

QString statusMessage(int status, const QJsonObject& body)
{
    if (status == 401)
        return QStringLiteral("انتهى ربط هذا الجهاز. سجّل الدخول من جديد.");
    if (status == 429)
        return QStringLiteral("محاولات كثيرة. انتظر دقيقة ثم حاول مرة أخرى.");
    if (status >= 500)
        return QStringLiteral("الخادم مشغول حالياً. سنعيد المحاولة تلقائياً.");
    // A message of blanks would show an empty error.
    const QJsonValue message = body.value(QStringLiteral("message"));
    if (message.isString() && !message.toString().trimmed().isEmpty())
        return message.toString();
    return QStringLiteral("حدث خطأ (%1).").arg(status);
}

} // namespace

Api::Api(const QString& server, const QString& token, const QString& version,
         const QString& shortName, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_token(token)
    , m_version(version)
    , m_app(shortName)
{
    while (m_server.endsWith(QLatin1Char('/')))
        m_server.chop(1);
}

Api::~Api() = default;

QString Api::unreachableMessage()
{
    return QStringLiteral("لا يوجد اتصال بالإنترنت أو الخادم لا يستجيب.");
}

QString Api::connectFailedMessage()
{
    return QStringLiteral("تعذّر الاتصال بالخادم.");
}

QNetworkAccessManager* Api::client()
{
    if (!m_client) {
        m_client = new QNetworkAccessManager(this);
        // Every status, 3xx included, reaches the caller as an answer.
        m_client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return m_client;
}

QString Api::noTokenMessage()
{
    return QStringLiteral("تعذّرت قراءة مفتاح ربط هذا الجهاز من مخزن كلمات المرور في النظام، فالمزامنة متوقفة حتى يعود. "
                          "أعد تشغيل البرنامج؛ ويمكن الدخول بحساب دخل على هذا الجهاز من قبل.");
}

void Api::abandon()
{
    m_abandoned = true;
    // Cut at the next turn of the loop: aborting resumes each waiting caller,
    // which must not happen inside whatever code dropped this client.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const auto replies = m_replies;
            for (const QPointer<QNetworkReply>& reply : replies) {
                if (reply && reply->isRunning())
                    reply->abort();
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<QJsonObject> Api::get(const QString& path, const QVariantMap& query)
{
    const Answer answer = co_await send("GET", path, query, {});
    co_return answer.object;
}

QCoro::Task<QJsonObject> Api::post(const QString& path, const QJsonObject& body)
{
    const Answer answer = co_await send("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact));
    co_return answer.object;
}

QCoro::Task<Api::Answer> Api::getAnswer(const QString& path, const QVariantMap& query)
{
    return send("GET", path, query, {});
}

QCoro::Task<Api::Answer> Api::postAnswer(const QString& path, const QJsonObject& body)
{
    return send("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QCoro::Task<Api::Answer> Api::postAnswerText(const QString& path, const QByteArray& json)
{
    return send("POST", path, {}, json);
}

QCoro::Task<Api::Answer> Api::send(QByteArray verb, QString path, QVariantMap query, QByteArray body)
{
    if (m_abandoned)
        throw ApiError(connectFailedMessage(), 0, {}, true);
    if (m_signedOnly && m_token.isEmpty())
        throw ApiError(noTokenMessage(), 0, {}, true);

    QUrl url(m_server + QStringLiteral("/api/desktop/") + path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        for (auto it = query.cbegin(); it != query.cend(); ++it)
            q.addQueryItem(it.key(), it.value().toString());
        url.setQuery(q);
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Offline-Login", "local");
    if (!m_token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        request.setRawHeader("X-Device-Token", m_token.toUtf8());
    }
    request.setRawHeader("X-App-Version", (m_app + QLatin1Char(' ') + m_version).toUtf8());
    request.setRawHeader("User-Agent",
                         QStringLiteral("Velmora-%1/%2 (Windows)").arg(m_app, m_version).toUtf8());
    if (verb == "POST")
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    QNetworkReply* raw = verb == "POST" ? client()->post(request, body) : client()->get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        raw, [](QNetworkReply* r) { r->deleteLater(); });
    auto* watch = new PhaseWatch(raw, m_timeouts, body.size());

    m_replies.append(QPointer<QNetworkReply>(raw));
    ++m_inFlight;
    co_await qCoro(raw).waitForFinished();
    m_replies.removeAll(QPointer<QNetworkReply>(raw));
    if (--m_inFlight == 0)
        emit idle(); // a listener may only schedule work (deleteLater): this request still runs

    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors below 200 belong to the connection and proxy layers: the answer
    // never arrived whole (a connection cut after the status line included).
    const int code = int(raw->error());
    if (!statusAttr.isValid() || (code >= 1 && code < 200)) {
        const PhaseWatch::Phase expired = watch->expired();
        bool unreachable = isUnreachable(raw->error());
        if (expired == PhaseWatch::Connect || expired == PhaseWatch::Receive)
            unreachable = true;
        else if (expired == PhaseWatch::Send)
            unreachable = false;
        throw ApiError(unreachable ? unreachableMessage() : connectFailedMessage(), 0, {}, true);
    }

    co_return decode(statusAttr.toInt(), raw->readAll());
}

Api::Answer Api::decode(int status, const QByteArray& body)
{
    Answer answer;
    answer.raw = body;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.raw);
    answer.isObject = doc.isObject();
    answer.object = doc.isObject() ? doc.object() : QJsonObject();
    if (status >= 200 && status <= 299)
        return answer;
    throw ApiError(statusMessage(status, answer.object), status, answer.object, status >= 500);
}

} // namespace desk
