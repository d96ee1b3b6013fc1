#pragma once

#include <QString>
#include <stdexcept>

namespace desk {

// A failure meant for the user: what() is a complete Arabic sentence (UTF-8).
class UserError : public std::runtime_error
{
public:
    explicit UserError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

} // namespace desk
