// The customer and supplier statements over the demo pharmacy: two months of sales,
// returns, invoices and payments made by the pharmacy's own operations.
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "devserver/dev_server.h"
#include "pharmacy/core/people.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/testing/ledger_probe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

using namespace pharmacy;
using pharmacy::testing::rowCount;
using pharmacy::testing::rowsOf;
using pharmacy::testing::sumOf;

TEST(PeopleOverTheDemo, EveryStatementEndsAtTheBalanceThePharmacyKeeps)
{
    desk::DevServerOptions options;
    options.demo = true;
    desk::DevServer server(options);
    server.start();
    desk::testing::FakePlatform platform;
    auto device = desk::Desk::boot(platform);
    ASSERT_FALSE(desk::testing::wait(device->link("owner@velmora.test", server.baseUrl(), "demo1234")).has_value());
    desk::testing::wait(device->firstSync());
    const QDeadlineTimer deadline(60'000);
    while (device->busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    desk::testing::DeskProbe(*device)._stopLoop();
    Pharmacy ph(*device);

    // The shop has what makes statements hard: returns of paid sales, partial payments, credit.
    ASSERT_GT(rowCount(device->db(), "ph_sales", "customer_id IS NOT NULL AND returned > 0"), 0);
    ASSERT_GT(rowCount(device->db(), "ph_sales", "customer_id IS NOT NULL AND returned > 0 AND paid > total - returned"), 0);
    ASSERT_GT(rowCount(device->db(), "ph_sales", "customer_id IS NOT NULL AND paid > 0 AND paid < total"), 0);
    int people = 0;
    for (const bool suppliers : { false, true }) {
        for (const desk::Row& person : rowsOf(device->db(), peopleTable(suppliers))) {
            const Statement st = statement(ph, person, suppliers);
            const double last = st.entries.isEmpty() ? 0 : st.entries.first().running;
            EXPECT_NEAR(last, desk::n(person.value("balance")), 0.5) << person.value("name").toString().toStdString();
            ++people;
        }
    }
    EXPECT_GE(people, 25);
    // The list's total is what the customers owe.
    EXPECT_DOUBLE_EQ(owedTotal(ph, false), sumOf(device->db(), "ph_customers", "balance", "balance > 0"));
}
