#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace desk {

class BusyButton;
class CountryCard;
class Desk;
class ErrorBox;
class Field;
class PasswordInput;
class PharmacyButton;
class SalesWhatsApp;
class SplitScreen;

// What an unlinked device shows: the country, the owner's e-mail and password, the
// pharmacy when the account has several, then the first download with its progress.
// The download ends in the stage ready, and the application root replaces this screen.
class SetupScreen : public QWidget
{
    Q_OBJECT
public:
    enum class View { Form, Choose, Progress };

    explicit SetupScreen(Desk& desk, QWidget* parent = nullptr);

    View view() const;
    QString country() const { return m_country; }
    void selectCountry(const QString& code);
    QString error() const { return m_error; }
    bool busy() const { return m_busy; }
    // The first download runs, or failed and waits for its next attempt (the link is kept).
    bool downloading() const;
    const QVariantList& pharmacies() const { return m_pharmacies; }

private:
    // Links with the form's e-mail and password (and the chosen pharmacy), then downloads.
    void _go(const QVariant& slug = {});
    static QCoro::Task<> linkAndDownload(QPointer<SetupScreen> self, Desk* desk, QString email, QString server,
                                         QString password, QVariant slug);
    // The first download again, without a new link.
    static QCoro::Task<> resumeDownload(QPointer<SetupScreen> self, Desk* desk);
    QWidget* _form();
    void _choose();
    void _progress();
    void render();
    void setBusy(bool busy);
    void setError(const QString& error);
    QString server() const;

    Desk& m_desk;
    SplitScreen* m_frame = nullptr;

    // Screen data.
    QString m_country = QStringLiteral("sy");
    bool m_busy = false;
    QString m_error;
    QVariantList m_pharmacies;

    // The three views; one is shown at a time.
    QWidget* m_formView = nullptr;
    QWidget* m_chooseView = nullptr;
    QWidget* m_progressView = nullptr;

    QList<CountryCard*> m_cards;
    Field* m_email = nullptr;
    PasswordInput* m_password = nullptr;
    ErrorBox* m_formError = nullptr;
    BusyButton* m_linkButton = nullptr;
    SalesWhatsApp* m_sales = nullptr;

    QVBoxLayout* m_choiceList = nullptr;
    QList<PharmacyButton*> m_choiceButtons;
    ErrorBox* m_chooseError = nullptr;
    QVariant m_chosen; // the slug being linked from the choice view

    QLabel* m_progressLine = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressPercent = nullptr;
    ErrorBox* m_progressError = nullptr;
    QWidget* m_retryRow = nullptr;
};

} // namespace desk
