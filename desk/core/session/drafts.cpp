#include "desk/core/session/drafts.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/util.h"

#include <exception>

namespace desk {

Drafts::Drafts(Desk& desk)
    : m_desk(desk)
{
}

QString Drafts::key(const QString& form, const QString& userId) { return QStringLiteral("draft:") + form + QLatin1Char(':') + userId; }

void Drafts::keep(const QString& form, const QVariantMap& data)
{
    const QString user = m_desk.userId();
    if (user.isEmpty())
        return;
    try {
        m_desk.db().putJson(key(form, user), QVariantMap { { QStringLiteral("at"), localIso(Clock::now()) },
                                                           { QStringLiteral("data"), data } });
    } catch (const std::exception& e) {
        qWarning("The draft of %s could not be kept: %s", qUtf8Printable(form), e.what());
    }
}

std::optional<Drafts::Draft> Drafts::find(const QString& form) const
{
    const QString user = m_desk.userId();
    if (user.isEmpty())
        return std::nullopt;
    try {
        const std::optional<QVariantMap> entry = m_desk.db().getJson(key(form, user));
        if (!entry || !entry->value(QStringLiteral("data")).canConvert<QVariantMap>())
            return std::nullopt;
        return Draft { .at = QDateTime::fromString(s(entry->value(QStringLiteral("at"))), Qt::ISODate),
                       .data = entry->value(QStringLiteral("data")).toMap() };
    } catch (const std::exception& e) {
        qWarning("The draft of %s could not be read: %s", qUtf8Printable(form), e.what());
        return std::nullopt;
    }
}

void Drafts::forget(const QString& form)
{
    const QString user = m_desk.userId();
    if (user.isEmpty())
        return;
    try {
        m_desk.db().put(key(form, user), QVariant());
    } catch (const std::exception& e) {
        qWarning("The draft of %s could not be removed: %s", qUtf8Printable(form), e.what());
    }
}

} // namespace desk
