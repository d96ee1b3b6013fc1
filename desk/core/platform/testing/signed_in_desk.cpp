#include "desk/core/platform/testing/signed_in_desk.h"

namespace desk::testing {

SignedInDesk::SignedInDesk(const QString& role, const std::optional<QStringList>& permissions,
                           const QString& currency)
{
    m_desk = std::make_unique<Desk>(LocalDb::open(m_platform.appDataFolder()), &m_platform);
    m_desk->setWorkspace({ { "id", kWorkspaceId }, { "name", QStringLiteral("صيدلية الشفاء") },
                           { "currency", currency } });
    m_desk->setAccount({});
    m_desk->setDeviceId(QStringLiteral("4"));
    m_desk->setUser({ { "id", kUserId }, { "name", QStringLiteral("أحمد") },
                      { "email", QStringLiteral("ahmad@example.com") } });
    setRole(role, permissions);
    m_desk->setStage(Stage::ready);
}

void SignedInDesk::setRole(const QString& role, const std::optional<QStringList>& permissions)
{
    m_desk->setMembers({ member(kUserId, QStringLiteral("أحمد"), role, permissions),
                         member(2, QStringLiteral("سارة"), QStringLiteral("assistant")),
                         member(3, QStringLiteral("خالد"), QStringLiteral("manager")) });
}

QVariantMap SignedInDesk::member(qint64 id, const QString& name, const QString& role,
                                 const std::optional<QStringList>& permissions)
{
    QVariantMap m { { "id", id }, { "name", name }, { "role", role }, { "is_active", true } };
    if (permissions)
        m.insert(QStringLiteral("permissions"), QVariant(*permissions).toList());
    return m;
}

} // namespace desk::testing
