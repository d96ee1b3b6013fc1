#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace desk {

class BusyButton;
class Desk;
class ErrorBox;
class Field;
class PasswordInput;
class SalesWhatsApp;

// What a linked device shows while nobody is signed in: a member signs in with their
// own account (offline too, once signed in here before), or the device is relinked to
// another account after a confirmation, once nothing is left unsent.
class LockScreen : public QWidget
{
    Q_OBJECT
public:
    explicit LockScreen(Desk& desk, QWidget* parent = nullptr);

    QString error() const { return m_error; }
    bool busy() const { return m_busy; }

    // "هذا الجهاز مربوط بـ " + the workspace, with its country while linked.
    static QString linkLine(const Desk& desk);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void _go();
    void _relink();
    static QCoro::Task<> signInTask(QPointer<LockScreen> self, Desk* desk, QString email, QString password);
    static QCoro::Task<> relinkTask(QPointer<LockScreen> self, Desk* desk);
    void setBusy(bool busy);
    void setError(const QString& error);

    Desk& m_desk;
    QString m_error;
    bool m_busy = false;
    bool m_shownOnce = false;
    bool m_hasLastEmail = false;

    Field* m_email = nullptr;
    PasswordInput* m_password = nullptr;
    ErrorBox* m_errorBox = nullptr;
    BusyButton* m_signIn = nullptr;
    QPushButton* m_relink = nullptr;
    SalesWhatsApp* m_sales = nullptr;
};

} // namespace desk
