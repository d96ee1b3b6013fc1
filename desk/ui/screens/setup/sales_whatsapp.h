#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace desk {

class Desk;
class Spinner;

// "ليس لديك حساب؟" and the green button that opens a chat with the sales team of `server`
// (the session's salesWhatsApp gives the address).
class SalesWhatsApp : public QWidget
{
    Q_OBJECT
public:
    static const QString kMessage;

    SalesWhatsApp(Desk& desk, const QString& server, QWidget* parent = nullptr);

    void setServer(const QString& server) { m_server = server; }
    QString server() const { return m_server; }
    QPushButton* button() const { return m_button; }
    bool busy() const { return m_busy; }

    // Looks the address up and opens it in the system's browser.
    void open();

signals:
    // The address that was handed to the system (tests and the host may watch it).
    void opened(const QString& url);

private:
    static QCoro::Task<> run(QPointer<SalesWhatsApp> self, QPointer<Desk> desk, QString server);
    void setBusy(bool busy);
    void finish(const QString& url);

    Desk& m_desk;
    QString m_server;
    QPushButton* m_button = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_label = nullptr;
    Spinner* m_spinner = nullptr;
    bool m_busy = false;
};

} // namespace desk
