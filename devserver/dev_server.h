#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace desk {

class DevDb;

// Settings of a development server.
struct DevServerOptions
{
    QString dataDir;                       // empty: an in-memory database
    bool demo = false;                     // seed the demo pharmacies at start
    int big = 0;                           // with demo: a large pharmacy of N catalogue drugs (40000: full size)
    bool shop = true;                      // with demo: the first pharmacy's shop (items, people, history)
    QString demoPassword = QStringLiteral("demo1234"); // password of every demo account
    QString whatsapp = QStringLiteral("963 944 000 111"); // the sales contact answer
    int pageSize = 500;                    // rows (parents + lines) per changes page
};

// Accounts printed at start by the executable.
struct DemoAccount
{
    QString email;
    QString password;
    QString role;
    QString pharmacies;
};

// The local stand-in for the pharmacy's central server: the desktop interface
// under /api/desktop/ over cpp-httplib on its own threads, bound to 127.0.0.1,
// with SQLite storage. Test helpers and fault injection are plain member
// functions; the executable also exposes them on a separate loopback admin port.
class DevServer
{
public:
    // EmptyPushAnswer stores a push and answers it "{}"; NoCursor leaves `cursor`
    // out of the later pages of a pull (both are what the protocol allows).
    enum class Fault { None, Refuse, Delay, ServerError, DropPushAnswer, NotJson, EmptyPushAnswer, NoCursor };

    explicit DevServer(const DevServerOptions& options = {});
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Listens on 127.0.0.1:port (0: any free port); returns the port.
    int start(int port = 0);
    void stop();
    int port() const { return m_port; }
    QString baseUrl() const;
    // A second listener with the admin routes only; returns its port.
    int startAdmin(int port = 0);

    // Demo data (also run by start() when options.demo is set).
    QList<DemoAccount> seedDemo();
    QList<DemoAccount> demoAccounts() const { return m_demoAccounts; }

    // Set-up for tests and demos.
    qint64 addAccount(const QString& email, const QString& name, const QString& password);
    qint64 addWorkspace(const QString& slug, const QString& name, const QString& currency = QStringLiteral("SYP"),
                        const QJsonObject& account = {});
    void addMember(qint64 workspace, qint64 account, const QString& role,
                   const QStringList& permissions = {}, bool active = true);
    void setMemberActive(qint64 workspace, qint64 account, bool active);
    qint64 addWarehouse(const QString& name, const QString& city, double lat, double lon,
                        const QString& phone = {});
    // A catalogue entry of a warehouse, built from a drug of the catalogue.
    qint64 addWarehouseProduct(qint64 warehouse, qint64 drugId, double price, double publicPrice,
                               int offerBuy = 0, int offerGet = 0, int minOrder = 1,
                               bool available = true, const QString& expiresOn = {});
    qint64 addDrug(const QJsonObject& entry);
    void setRates(const QJsonArray& rates);

    // Admin actions.
    // Moves an order one step along sent → seen → confirmed → preparing → delivered, or
    // forward to `status` (steps passed over are recorded too), or rejects it ("rejected");
    // an order never moves back or out of delivered, received, rejected or cancelled.
    // Throws std::runtime_error with the reason. `reply` and the driver replace the stored ones.
    QJsonObject advanceOrder(qint64 orderId, const QString& status = {}, const QString& reply = {},
                             const QString& driverName = {}, const QString& driverPhone = {});
    // The orders of a workspace (0: of all), newest first, each with its workspace's slug.
    QJsonArray ordersOf(qint64 workspace = 0);
    qint64 addNotice(qint64 workspace, const QString& title, const QString& body,
                     const QString& kind = QStringLiteral("offer"));
    // Offers `version`; its installer is `installer`, or stand-in bytes when that is empty.
    void publishVersion(const QString& version, const QString& notes = {}, const QByteArray& installer = {});
    // value: milliseconds for Delay, the status for ServerError; count: how many
    // requests are affected (-1: until cleared); after: how many requests pass
    // untouched first. Refuse closes the listener at once.
    void setFault(Fault fault, int value = 0, int count = -1, int after = 0);
    void clearFaults();

    // Inspection for tests.
    qint64 currentSeq();
    QJsonObject storedRow(qint64 workspace, const QString& table, const QString& id);
    int rowCount(qint64 workspace, const QString& table);
    QJsonArray storedLines(qint64 workspace, const QString& lineTable, const QString& parentId);
    qint64 workspaceId(const QString& slug);
    qint64 accountId(const QString& email);
    void setPageSize(int rows) { m_pageSize = rows; }
    // Keeps the bodies of the pushes received from now on (benchmarks post them again).
    void recordPushes(bool on);
    QList<QByteArray> recordedPushes();
    QByteArray installer() const;

    // Handles one desktop-interface request without the network (also used by
    // the HTTP layer): method, path below /api/desktop/, query, headers, body.
    struct Reply
    {
        int status = 200;
        QJsonObject body;
        QByteArray raw;        // sent as is when not empty
        QByteArray contentType;
        bool drop = false;     // close the connection without an answer
    };
    Reply handle(const QString& method, const QString& path, const QVariantMap& query,
                 const QString& token, const QByteArray& body);

private:
    struct Auth
    {
        qint64 device = 0;
        qint64 workspace = 0;
        qint64 account = 0;
    };

    // Router and listeners (dev_server.cpp).
    void routes(httplib::Server& http, bool api, bool admin);
    void serve(const httplib::Request& req, httplib::Response& res);
    int listen(int port);
    // How a request is answered besides the handler's own answer.
    enum class Twist { None, DropAnswer, EmptyAnswer, NoCursor };
    void serveRequest(const httplib::Request& req, httplib::Response& res, Twist twist);

    // Linking and sign-in (server_link.cpp).
    Reply pair(const QJsonObject& body);
    Reply verify(const Auth& auth, const QJsonObject& body);
    Reply unpair(const Auth& auth);
    bool authenticate(const QString& token, Auth* auth);
    bool checkPassword(qint64 account, const QString& password);
    bool throttled(const QString& email);
    void countFailure(const QString& email);
    QJsonObject workspaceJson(qint64 ws);
    QJsonObject accountJson(qint64 ws);
    QJsonArray membersJson(qint64 ws);
    QJsonObject userJson(qint64 account);

    // Push and changes (server_sync.cpp).
    Reply push(const Auth& auth, const QJsonObject& body);
    Reply changes(const Auth& auth, const QVariantMap& query);

    // Notices, contact and updates (server_notices.cpp).
    Reply notices(const Auth& auth);
    Reply readNotices(const Auth& auth, const QJsonObject& body);
    Reply latest();

    // The warehouse network (server_network.cpp).
    Reply warehouses(const Auth& auth);
    Reply catalog(const Auth& auth, qint64 warehouse, const QVariantMap& query);
    Reply match(const Auth& auth, qint64 warehouse, const QJsonObject& body);
    Reply createOrder(const Auth& auth, const QJsonObject& body);
    // An order of workspace `ws` as sent at the ISO instant `at`.
    Reply placeOrder(qint64 ws, qint64 warehouse, const QJsonObject& packs, const QString& note, const QString& at);
    Reply orders(const Auth& auth);
    Reply cancelOrder(const Auth& auth, qint64 order);
    Reply receiveOrder(const Auth& auth, qint64 order);
    QJsonObject orderJson(const QVariantMap& row);
    QJsonObject productJson(const QVariantMap& row);

    // Administration and faults (server_admin.cpp).
    void serveAdmin(const httplib::Request& req, httplib::Response& res);
    bool takeFault(Fault fault, int* value);
    // Counts one request off the requests an armed fault lets through.
    bool passesFault();

    // Storage shared by the areas (server_storage.cpp).
    void openDb();
    qint64 nextSeq();
    QJsonObject getRow(qint64 ws, const QString& table, const QString& id);
    void putRow(qint64 ws, const QString& table, const QJsonObject& row);
    void putLines(qint64 ws, const QString& lineTable, const QString& parentId, const QJsonArray& lines);
    void recomputeBatch(qint64 ws, const QString& id);
    void recomputeItem(qint64 ws, const QString& id);
    void recomputeCustomer(qint64 ws, const QString& id);
    void recomputeSupplier(qint64 ws, const QString& id);
    void setComputed(qint64 ws, const QString& table, const QString& id, const QString& column, double value);
    QString currencyOf(qint64 ws);

    // Demo data (demo_data.cpp, demo_network.cpp).
    void seedCatalogue();
    void seedBig(qint64 ws, int n);
    void makeShop(qint64 ws); // demo_shop.cpp
    // The warehouses with their catalogues, and orders of `pharmacy` in several states.
    void makeNetwork(qint64 pharmacy);

    DevServerOptions m_options;
    std::unique_ptr<DevDb> m_db;
    std::recursive_mutex m_mutex;
    std::unique_ptr<httplib::Server> m_http;
    std::unique_ptr<httplib::Server> m_admin;
    std::thread m_thread;
    std::thread m_adminThread;
    int m_port = 0;
    int m_adminPort = 0;
    std::atomic<int> m_pageSize{500};
    bool m_recordPushes = false;
    QList<QByteArray> m_pushes;
    std::atomic<bool> m_stopping{false};

    std::mutex m_faultMutex;
    Fault m_fault = Fault::None;
    int m_faultValue = 0;
    int m_faultCount = -1;
    int m_faultAfter = 0;

    QString m_version = QStringLiteral("3.6.0");
    QString m_notes;
    QByteArray m_installer;
    QList<DemoAccount> m_demoAccounts;
    QMap<QString, QList<qint64>> m_failures;
};

} // namespace desk
