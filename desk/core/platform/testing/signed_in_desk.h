#pragma once

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/session/desk.h"

#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace desk::testing {

// A session signed in as user 1 over a database in a temporary folder, with
// recording platform services. The role and permission list of user 1 are
// chosen; members 2 ("سارة") and 3 ("خالد") exist beside it.
class SignedInDesk
{
public:
    static constexpr qint64 kUserId = 1;
    static constexpr qint64 kWorkspaceId = 7;

    explicit SignedInDesk(const QString& role = QStringLiteral("owner"),
                          const std::optional<QStringList>& permissions = std::nullopt,
                          const QString& currency = QStringLiteral("SYP"));

    Desk& desk() { return *m_desk; }
    LocalDb& db() { return m_desk->db(); }
    FakePlatform& platform() { return m_platform; }
    Desk* operator->() { return m_desk.get(); }

    // Replaces the signed-in user's role and permission list.
    void setRole(const QString& role, const std::optional<QStringList>& permissions = std::nullopt);

    static QVariantMap member(qint64 id, const QString& name, const QString& role,
                              const std::optional<QStringList>& permissions = std::nullopt);

private:
    FakePlatform m_platform; // first: its folder outlives the database
    std::unique_ptr<Desk> m_desk;
};

} // namespace desk::testing
