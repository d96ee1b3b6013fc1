#pragma once

#include <QJsonObject>
#include <QString>
#include <stdexcept>

namespace desk {

// Every failure of a server request: an Arabic sentence for the user, the HTTP
// status (0 when no response arrived), the answer's JSON object and whether a
// later retry may cure it (server unreachable or overloaded).
class ApiError : public std::runtime_error
{
public:
    explicit ApiError(const QString& message, int status = 0, const QJsonObject& body = {},
                      bool offline = false)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_status(status)
        , m_body(body)
        , m_offline(offline)
    {
    }

    QString message() const { return m_message; }
    int status() const { return m_status; }
    QJsonObject body() const { return m_body; }
    bool offline() const { return m_offline; }

private:
    QString m_message;
    int m_status = 0;
    QJsonObject m_body;
    bool m_offline = false;
};

} // namespace desk
