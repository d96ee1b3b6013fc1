#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace desk {

class Desk;

// What a user typed into a long form (a purchase invoice, the counter's cart), kept in the
// store while it is typed so that a restart or a crash loses none of it; the form offers it
// back when it opens again. One draft per form and signed-in user, in the key-value entry
// "draft:" + form + ":" + user id. A draft that cannot be written is only logged: the form
// goes on as it was.
class Drafts
{
public:
    struct Draft
    {
        QDateTime at; // local time of the last keeping
        QVariantMap data;
    };

    explicit Drafts(Desk& desk);

    // Nobody signed in: nothing is kept.
    void keep(const QString& form, const QVariantMap& data);
    // The signed-in user's draft of `form`; none when absent or damaged.
    std::optional<Draft> find(const QString& form) const;
    void forget(const QString& form);

    static QString key(const QString& form, const QString& userId);

private:
    Desk& m_desk;
};

} // namespace desk
