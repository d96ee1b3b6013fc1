// The countries of the accounts and the sales contact: settings of the build and one
// question to a country's server, asked before any device is linked.
#include "desk/core/session/desk_contact.h"

#include "desk/core/session/desk.h"

#include "build_settings.h"
#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/util/util.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <coroutine>
#include <memory>

namespace desk {

namespace {

const QString kSalesKeyPrefix = QStringLiteral("sales_wa:");
// A stored or offered number shorter than this is not a phone number.
constexpr int kMinSalesDigits = 8;

QList<Country>& countryTable()
{
    static QList<Country> list {
        { QStringLiteral("sy"), QStringLiteral("سوريا"), QStringLiteral("\U0001F1F8\U0001F1FE"),
          QStringLiteral(VELMORA_BUILD_SERVER_SY) },
        { QStringLiteral("ps"), QStringLiteral("فلسطين"), QStringLiteral("\U0001F1F5\U0001F1F8"),
          QStringLiteral(VELMORA_BUILD_SERVER_PS) },
    };
    return list;
}

QString bare(QString server)
{
    server = server.trimmed();
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server;
}

QString digitsOf(const QString& text)
{
    QString out;
    for (const QChar c : latinDigits(text)) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out.append(c);
    }
    return out;
}

// Whichever comes first, the server's answer or the end of the time limit. The request
// keeps its own client alive until it ends by itself; an answer after the limit is dropped.
struct ContactRace
{
    std::optional<std::optional<QJsonObject>> outcome;
    std::coroutine_handle<> waiter;

    void settle(std::optional<QJsonObject> answer)
    {
        if (outcome)
            return;
        outcome = std::move(answer);
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

struct ContactOutcome
{
    std::shared_ptr<ContactRace> race;
    bool await_ready() const noexcept { return race->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
    std::optional<QJsonObject> await_resume() { return *race->outcome; }
};

QCoro::Task<> askContact(std::shared_ptr<ContactRace> race, std::unique_ptr<Api> api)
{
    std::optional<QJsonObject> answer;
    try {
        answer = co_await api->get(QStringLiteral("contact"));
    } catch (...) {
        answer.reset(); // no network, a refusal or a bad answer: none
    }
    race->settle(std::move(answer));
}

} // namespace

DeskContact::DeskContact(Desk& desk)
    : m_desk(desk)
{
}

const QList<Country>& Desk::countries() { return countryTable(); }

void Desk::setCountryServer(const QString& code, const QString& server)
{
    for (Country& c : countryTable()) {
        if (c.code == code)
            c.server = server;
    }
}

const Country* Desk::countryOfServer(const QString& server)
{
    const QString wanted = bare(server);
    if (wanted.isEmpty())
        return nullptr;
    for (const Country& c : countryTable()) {
        if (bare(c.server) == wanted)
            return &c;
    }
    return nullptr;
}

QString Desk::whatsAppBase() { return QStringLiteral(VELMORA_BUILD_WHATSAPP_BASE); }

QString Desk::defaultSalesNumber() { return QStringLiteral(VELMORA_BUILD_SALES_NUMBER); }

QString Desk::salesChatAddress(const QString& number, const QString& message)
{
    return whatsAppBase() + digitsOf(number) + QStringLiteral("?text=")
        + QString::fromLatin1(QUrl::toPercentEncoding(message));
}

QCoro::Task<std::optional<QString>> DeskContact::_salesNumber(QString server)
{
    if (server.trimmed().isEmpty())
        co_return std::nullopt;
    const QPointer<DeskContact> self(this);

    // Not signed in: a client of its own, whatever the session's link.
    auto api = std::make_unique<Api>(server, QString(), product().version, product().shortName);
    api->setTimeouts({ .connectMs = kContactLimitMs, .sendMs = kContactLimitMs, .receiveMs = kContactLimitMs });
    auto race = std::make_shared<ContactRace>();
    askContact(race, std::move(api)); // runs on its own; settles the race when it ends
    QTimer::singleShot(kContactLimitMs, Qt::PreciseTimer, [race] { race->settle(std::nullopt); });
    // A named awaiter: GCC 12 may destroy a temporary operand of co_await twice.
    ContactOutcome outcome { race };
    const std::optional<QJsonObject> answer = co_await outcome;

    if (!answer)
        co_return std::nullopt;
    const QString digits = digitsOf(s(answer->value(QStringLiteral("whatsapp")).toVariant()));
    if (digits.size() < kMinSalesDigits)
        co_return std::nullopt;
    if (self) {
        try {
            m_desk.db().put(kSalesKeyPrefix + server, digits);
        } catch (...) {
            // Not stored: asked again next time.
        }
    }
    co_return digits;
}

QCoro::Task<QString> DeskContact::salesWhatsApp(QString server, QString message)
{
    QString stored;
    try {
        stored = digitsOf(s(m_desk.db().get(kSalesKeyPrefix + server)));
    } catch (...) {
        stored.clear();
    }
    if (stored.size() >= kMinSalesDigits) {
        _salesNumber(server); // refreshes the stored number for next time; not waited for
        co_return Desk::salesChatAddress(stored, message);
    }
    const std::optional<QString> asked = co_await _salesNumber(server);
    co_return Desk::salesChatAddress(asked.value_or(Desk::defaultSalesNumber()), message);
}

} // namespace desk
