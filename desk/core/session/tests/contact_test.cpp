// The countries of the accounts and the sales contact, against development servers and
// hand-made slow ones on loopback.
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "devserver/dev_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace desk;
using desk::testing::FakePlatform;
using desk::testing::wait;

namespace {

// The comma, the blanks inside and the blank at the end all have to survive percent-encoding,
// since the tests compare the decoded text with this string exactly.
const QString kMessage = QStringLiteral("مرحباً، أريد الاشتراك في فيلمورا للصيدليات. ");

// Runs the event loop while it polls, so background work can go on; on timeout it returns false
// instead of failing, so callers check the result.
bool waitFor(const std::function<bool()>& pred, int ms = 20'000) { return QTest::qWaitFor(pred, ms); }

// One device: its own folders, database and session.
struct Device
{
    // `platform` is declared before `desk`: it exists when the store's folder is asked for, and it
    // outlives the session that keeps a pointer to it.
    Device() : desk(std::make_unique<Desk>(LocalDb::open(platform.appDataFolder()), &platform)) { }
    FakePlatform platform;
    std::unique_ptr<Desk> desk;
};

// A loopback address where nothing listens.
QString closedAddress()
{
    // Listening without a port lets the system pick a free one; after close a connection there is
    // refused at once instead of running into a timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

QString numberOf(const QString& url)
{
    // The path leaves out the query, so an address ending in "/963944000111?text=..." gives
    // "963944000111".
    const QString path = QUrl(url).path();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString textOf(const QString& url)
{
    return QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded);
}

// A server that answers "contact" slowly but steadily: the status line and headers at
// once, then the body one byte every `gapMs`, so no single pause is long.
class TrickleServer : public QTcpServer
{
public:
    // The whole answer takes about body size times `gapMs`. Listening starts here, so address()
    // has its port as soon as the object exists.
    TrickleServer(QByteArray body, int gapMs)
        : m_body(std::move(body))
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this, gapMs] {
            QTcpSocket* socket = nextPendingConnection();
            // The timer belongs to the socket and ends with it; `sent` is shared so that the ticks
            // of one connection advance one position of their own.
            auto* timer = new QTimer(socket);
            auto sent = std::make_shared<int>(0);
            connect(socket, &QTcpSocket::readyRead, socket, [socket, timer, this] {
                socket->readAll();
                // A request may arrive in several pieces; a running timer shows that the headers
                // are out, and they must not be written twice.
                if (timer->isActive())
                    return;
                // The full length is announced first, so the client knows the answer is incomplete
                // until the last byte has come.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                    + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
                timer->start();
            });
            timer->setInterval(gapMs);
            connect(timer, &QTimer::timeout, socket, [socket, timer, sent, this] {
                if (*sent >= m_body.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(m_body.mid((*sent)++, 1));
            });
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

private:
    QByteArray m_body;
};

} // namespace

TEST(Countries, TwoInTheirOrderAndFoundByTheirServer)
{
    const QList<Country>& all = Desk::countries();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].code, "sy");
    EXPECT_EQ(all[0].name, QStringLiteral("سوريا"));
    EXPECT_EQ(all[1].code, "ps");
    EXPECT_EQ(all[1].name, QStringLiteral("فلسطين"));

    // The servers are static state of the process, so the original values are copied here and put
    // back at the end for the tests that follow.
    const QString sy = all[0].server, ps = all[1].server;
    Desk::setCountryServer("sy", "http://127.0.0.1:7001");
    // Set with a trailing slash and looked up without one below; the lookup also ignores blanks
    // and repeated slashes around its argument.
    Desk::setCountryServer("ps", "http://127.0.0.1:7002/");
    ASSERT_NE(Desk::countryOfServer("http://127.0.0.1:7002"), nullptr);
    EXPECT_EQ(Desk::countryOfServer("http://127.0.0.1:7002")->code, "ps");
    EXPECT_EQ(Desk::countryOfServer(" http://127.0.0.1:7001// ")->code, "sy");
    EXPECT_EQ(Desk::countryOfServer("http://127.0.0.1:7003"), nullptr);
    EXPECT_EQ(Desk::countryOfServer(""), nullptr);
    Desk::setCountryServer("ps", QString());
    EXPECT_EQ(Desk::countryOfServer(""), nullptr) << "a country without a server matches nothing";
    Desk::setCountryServer("sy", sy);
    Desk::setCountryServer("ps", ps);
}

TEST(SalesContact, AddressIsBaseDigitsAndEncodedMessage)
{
    // Everything but digits leaves the number: "+963 (944) 000-111" becomes 963944000111. The "&"
    // of the message has to be encoded, or it would end the text parameter early.
    const QString url = Desk::salesChatAddress(QStringLiteral("+963 (944) 000-111"), QStringLiteral("مرحباً، أريد & كذا"));
    EXPECT_TRUE(url.startsWith(Desk::whatsAppBase() + QStringLiteral("963944000111?text=")));
    EXPECT_FALSE(url.contains(QLatin1Char(' ')));
    EXPECT_FALSE(url.mid(url.indexOf(QLatin1Char('?')) + 1).contains(QLatin1Char('&')));
    EXPECT_EQ(textOf(url), QStringLiteral("مرحباً، أريد & كذا"));
}

TEST(SalesContact, NumberComesFromStoreServerOrBuildInThatOrder)
{
    struct Case
    {
        const char* name;
        const char* serverNumber; // nullptr: no server listening
        const char* stored;       // nullptr: nothing stored yet
        QString expected;         // the number in the address
        QString storedAfter;      // once background work has ended
    };
    // A stored number wins over the server's, and the server's over the built-in one. "12-34" has
    // only four digits and is dropped; Arabic-Indic digits are stored as Latin ones.
    const Case cases[] = {
        { "fresh device asks the server", "963 944 000 111", nullptr, "963944000111", "963944000111" },
        { "fresh device offline uses the built-in number", nullptr, nullptr, Desk::defaultSalesNumber(), QString() },
        { "short answer is ignored", "12-34", nullptr, Desk::defaultSalesNumber(), QString() },
        { "stored number is used at once and refreshed", "٩٦٣ 955 123 456", "963111222333", "963111222333",
          "963955123456" },
        { "stored number stays when offline", nullptr, "963111222333", "963111222333", "963111222333" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DevServer> dev;
        QString address = closedAddress();
        if (c.serverNumber) {
            dev = std::make_unique<DevServer>(DevServerOptions { .whatsapp = QString::fromUtf8(c.serverNumber) });
            dev->start();
            address = dev->baseUrl();
        }
        Device device;
        // The key holds the server's address, so a number learned from one server is not used for
        // another.
        const QString key = QStringLiteral("sales_wa:") + address;
        if (c.stored)
            device.desk->db().put(key, QString::fromUtf8(c.stored));

        const QString url = wait(device.desk->salesWhatsApp(address, kMessage));
        EXPECT_EQ(numberOf(url), c.expected);
        EXPECT_EQ(textOf(url), kMessage);
        // The refresh may write after the address was returned, so a row that expects a change
        // polls for it. A null `storedAfter` equals the empty text, so rows without a change skip
        // the wait.
        if (c.storedAfter != QString::fromUtf8(c.stored ? c.stored : "")) {
            EXPECT_TRUE(waitFor([&] { return device.desk->db().get(key).toString() == c.storedAfter; }));
        }
        // Nothing else of the background refresh is left running.
        QTest::qWait(0);
        EXPECT_EQ(device.desk->db().get(key).toString(), c.storedAfter);
    }
}


// The limit covers the whole answer, not the pause between bytes: after 6 seconds about 15 of the
// 27 bytes are there, and nothing of them is used or stored.
TEST(SalesContact, TheServerHasSixSecondsInAllToAnswer)
{
    // 27 bytes, one every 400 ms: about 11 seconds in all, never 6 seconds of silence.
    TrickleServer slow(R"({"whatsapp":"963944000111"})", 400);
    Device device;
    const QString url = wait(device.desk->salesWhatsApp(slow.address(), kMessage));
    EXPECT_EQ(numberOf(url), Desk::defaultSalesNumber()) << "a late answer counts as none";
    EXPECT_FALSE(device.desk->db().get(QStringLiteral("sales_wa:") + slow.address()).isValid());
}


TEST(SalesContact, AStoredNumberIsUsedAtOnceWhileTheServerIsSlow)
{
    TrickleServer slow(R"({"whatsapp":"963944000111"})", 400);
    Device device;
    device.desk->db().put(QStringLiteral("sales_wa:") + slow.address(), QStringLiteral("963111222333"));
    // Waiting for the server would give its number or the built-in one; the stored number shows
    // that the slow answer was not waited for.
    const QString url = wait(device.desk->salesWhatsApp(slow.address(), kMessage));
    EXPECT_EQ(numberOf(url), QStringLiteral("963111222333"));
}
