// Damaged key-value entries: any text under the keys the session and the
// pharmacy read (a cut write, a file copied around, an edit by hand). Starting
// (restore), the accessors the screens call, the till and its log, the sync
// log, notices and alerts, a remembered password and a workspace edit all go
// on: whatever cannot be read counts as absent.
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "fuzz/fuzz_store.h"
#include "fuzz/fuzz_support.h"
#include "pharmacy/core/pharmacy.h"

#include <cstddef>
#include <cstdint>

using velmora::fuzz::FuzzStore;
using velmora::fuzz::require;

namespace {

// Entries in the order the input's records fill them (records end at byte 0x1E).
const char* const kKeys[] = { "workspace", "members", "account", "till_last", "till_log", "till_refunds",
                              "link", "sync_log", "last_sync", "first_sync", "workspace_changes", "toasted",
                              "alerted", "pw:mona@noor.test", "cursor", "rates" };

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::initApplication();
    FuzzStore::fresh();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzStore& store = FuzzStore::fresh();
    desk::LocalDb& db = store.db();
    const QList<QByteArray> records = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\x1e');
    for (qsizetype k = 0; k < records.size() && k < qsizetype(std::size(kKeys)); ++k) {
        if (!records[k].isEmpty())
            db.put(QString::fromLatin1(kKeys[k]), QString::fromUtf8(records[k]));
    }

    desk::Desk& session = store.desk();
    try {
        session.restore();
        session.currency();
        session.secondCurrency();
        session.rate();
        session.paymentMethods();
        session.permissions();
        session.roleLabel();
        session.memberName(1);
        session.wsName();
        session.deviceNo();

        if (const auto entry = db.getJson(QStringLiteral("pw:mona@noor.test"))) {
            // A damaged count may make a check take seconds; the bound of the session
            // (kMaxPasswordIterations) is tested elsewhere.
            if (desk::i(entry->value(QStringLiteral("iter"))) <= 1000)
                desk::testing::DeskProbe::_checkPassword(*entry, QStringLiteral("mona@noor.test"), QStringLiteral("pass"));
        }

        // The till screen: the running figures, the closings log, a closing.
        session.setUser({ { QStringLiteral("id"), 1 }, { QStringLiteral("name"), QStringLiteral("منى") } });
        session.setMembers({ QVariantMap { { QStringLiteral("id"), 1 }, { QStringLiteral("role"), QStringLiteral("owner") } } });
        pharmacy::Pharmacy ph(session);
        const QVariantMap figures = ph.till();
        ph.tillLog();
        ph.methods();
        ph.closeTill(figures, QStringLiteral("fuzz"), 0, 0);
        require(!ph.tillLog().isEmpty(), "a closing is in the log");

        session.changeWorkspace({ { QStringLiteral("phone"), QStringLiteral("011") } });
        desk::testing::DeskProbe(session)._log(QStringLiteral("error"), QStringLiteral("خطأ"));
        session.alert(QStringLiteral("k"), QStringLiteral("t"), QStringLiteral("b"));
        desk::testing::DeskProbe(session)._toastNew();
    } catch (const std::exception& e) {
        velmora::fuzz::fail("a damaged entry raised", QString::fromUtf8(e.what()));
    }
    require(!db.inTransaction(), "no transaction left open");
    return 0;
}
