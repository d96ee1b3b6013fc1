#pragma once

// The session against the development server on loopback: devices with their own
// folders, a server with one pharmacy and its two members, and faults of the store.
#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "devserver/dev_server.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <memory>

namespace desk::testing {

// Lets background requests of the session (re-check, update check, cycles) end.
inline void settle(Desk& desk)
{
    const QDeadlineTimer deadline(30'000);
    while (desk.busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The message of the ApiError the task ends with.
inline QString errorOf(QCoro::Task<void>&& task)
{
    try {
        wait(std::move(task));
    } catch (const ApiError& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// One device: its own folders, database and session.
struct Device
{
    Device()
        : desk(Desk::boot(platform))
    {
    }
    ~Device()
    {
        settle(*desk);
        desk.reset();
    }
    Desk* operator->() { return desk.get(); }
    LocalDb& db() { return desk->db(); }
    DeskProbe probe() { return DeskProbe(*desk); }

    FakePlatform platform;
    std::unique_ptr<Desk> desk;
};

class DeskServer : public ::testing::Test
{
public:
    void SetUp() override
    {
        server.start();
        ws = server.addWorkspace("al-noor", "صيدلية النور", "SYP",
                                 QJsonObject { { "second_currency", "USD" }, { "rate", 14500 } });
        owner = server.addAccount("mona@noor.test", "منى", "owner-pass");
        server.addMember(ws, owner, "owner");
        assistant = server.addAccount("sara@noor.test", "سارة", "sara-pass");
        server.addMember(ws, assistant, "assistant", { "discount" });
    }
    // Every request answered 503: the client reports it as a retryable, offline failure.
    void goOffline() { server.setFault(DevServer::Fault::ServerError, 503, -1); }

    void linkAndPull(Device& d, const QString& email = "mona@noor.test", const QString& password = "owner-pass")
    {
        ASSERT_FALSE(wait(d->link(email, server.baseUrl(), password)).has_value());
        wait(d->firstSync());
        settle(*d.desk);
    }

    void syncAll(Device& d)
    {
        wait(d->syncNow());
        settle(*d.desk);
    }

    // Two tills linked (the second as the assistant) whose cycles run only when a test
    // asks for one: each one pass of push and pull.
    void linkTwoTills(Device& a, Device& b)
    {
        linkAndPull(a);
        linkAndPull(b, "sara@noor.test", "sara-pass");
        a.probe()._stopLoop();
        b.probe()._stopLoop();
    }

    // The assistant signed in on `d` (linked by the owner), the server asked once.
    void signInAssistant(Device& d)
    {
        d->lock();
        wait(d->signIn("sara@noor.test", "sara-pass"));
        settle(*d.desk);
    }

    // `version` published on the server, and asked for by `d`.
    void offerVersion(Device& d, const QString& version, const QString& notes = {})
    {
        server.publishVersion(version, notes);
        wait(d->checkUpdate());
    }

    // `count` suppliers written on `d` in one transaction, and sent.
    void sendSuppliers(Device& d, int count)
    {
        d.db().tx([&](Tx& tx) {
            for (int k = 0; k < count; ++k)
                tx.insert("ph_suppliers", { { "name", QStringLiteral("مورد %1").arg(k) } });
        });
        syncAll(d);
    }

    DevServer server;
    qint64 ws = 0;
    qint64 owner = 0;
    qint64 assistant = 0;
};

// Makes one kind of statement of the store fail, as a full disk or a broken
// file would, until dropped.
struct StoreFault
{
    StoreFault(LocalDb& db, const QString& when)
        : m_db(db)
    {
        m_db.exec(QStringLiteral("CREATE TRIGGER store_fault %1 BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END").arg(when));
    }
    ~StoreFault() { m_db.exec(QStringLiteral("DROP TRIGGER IF EXISTS store_fault")); }
    LocalDb& m_db;
};

// A device linked as `email` (the owner unless told) through its first download.
struct LinkedDevice : Device
{
    explicit LinkedDevice(DeskServer* fixture, const QString& email = "mona@noor.test",
                          const QString& password = "owner-pass")
    {
        fixture->linkAndPull(*this, email, password);
    }
};

inline const char* const kLastSyncFails = "BEFORE INSERT ON kv WHEN NEW.k = 'last_sync'";
inline const char* const kClearingFails = "BEFORE UPDATE OF _dirty ON ph_customers WHEN NEW._dirty = 0";
inline const char* const kApplyingFails = "BEFORE INSERT ON ph_suppliers";

} // namespace desk::testing
