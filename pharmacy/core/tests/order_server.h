#pragma once

// Ordering against the development server on loopback: a test pharmacy with its owner,
// three drugs, and two warehouses offering them (an offer of 10 + 1 with a minimum order of
// 10 on Augmentin at al-Razi), and a device linked to it.
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "devserver/dev_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <memory>

namespace pharmacy::testing {

class OrderServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.start();
        const qint64 ws = server.addWorkspace(QStringLiteral("orders-ph"), QStringLiteral("صيدلية الاختبار"), QStringLiteral("SYP"));
        server.addMember(ws, server.addAccount(QStringLiteral("owner@orders.test"), QStringLiteral("منى"), QStringLiteral("pw-owner")),
                         QStringLiteral("owner"));
        augmentin = server.addDrug({ { "trade_name", "Augmentin" }, { "name", "Augmentin" }, { "generic_name", "Amoxicillin" },
                                     { "strength", "1 g" }, { "manufacturer", "GSK" }, { "barcode", "6210000000017" },
                                     { "pack_units", 10 }, { "price", 1300 } });
        brufen = server.addDrug({ { "trade_name", "Brufen" }, { "name", "Brufen" }, { "generic_name", "Ibuprofen" },
                                  { "strength", "400 mg" }, { "barcode", "6210000000024" }, { "pack_units", 20 }, { "price", 700 } });
        zyrtec = server.addDrug({ { "trade_name", "Zyrtec" }, { "name", "Zyrtec" }, { "strength", "10 mg" }, { "pack_units", 10 } });
        razi = server.addWarehouse(QStringLiteral("مستودع الرازي"), QStringLiteral("دمشق"), 33.5, 36.3, QStringLiteral("011 444 5566"));
        sina = server.addWarehouse(QStringLiteral("مستودع ابن سينا"), QStringLiteral("حمص"), 34.7, 36.7);
        pAugmentin = server.addWarehouseProduct(razi, augmentin, 1000, 1300, 10, 1, 10, true, QStringLiteral("2028-06-30"));
        pBrufen = server.addWarehouseProduct(razi, brufen, 500, 700, 0, 0, 1, false, QStringLiteral("2028-06"));
        pZyrtec = server.addWarehouseProduct(sina, zyrtec, 800, 1000);

        desk = desk::Desk::boot(platform);
        ASSERT_FALSE(desk::testing::wait(desk->link(QStringLiteral("owner@orders.test"), server.baseUrl(), QStringLiteral("pw-owner")))
                         .has_value());
        desk::testing::wait(desk->firstSync());
        ASSERT_EQ(desk->stage(), desk::Stage::ready);
    }

    // Lets the session's background requests end.
    void settleDesk()
    {
        const QDeadlineTimer deadline(30'000);
        while (desk->busy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    desk::DevServer server;
    desk::testing::FakePlatform platform;
    std::unique_ptr<desk::Desk> desk;
    qint64 augmentin = 0, brufen = 0, zyrtec = 0, razi = 0, sina = 0, pAugmentin = 0, pBrufen = 0, pZyrtec = 0;
};

} // namespace pharmacy::testing
