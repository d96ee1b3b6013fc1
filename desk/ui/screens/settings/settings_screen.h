#pragma once

#include "desk/core/session/desk.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;

namespace desk {

class DeskPage;
class InfoRow;
class PrintPanel;
class ProfilePanel;
class SyncLog;

// The section "الإعدادات": the account, the state of synchronisation, the pharmacy's
// public profile, the printing settings, the sync log, the product's own cards and this
// device, where it is unlinked. Cards 460 wide flow in rows; each follows the session's
// announcements.
class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kCardWidth = 460;

    SettingsScreen(Desk& desk, QList<QWidget*> extra = {}, QWidget* parent = nullptr);

    // What the sync card's "الحالة" row says for a state.
    static QString statusText(SyncState state, const QString& syncError);
    // The account page of the server, or the product's website without a server.
    QString accountAddress() const;

    DeskPage* page() const { return m_page; }
    ProfilePanel* profile() const { return m_profile; }
    PrintPanel* printing() const { return m_print; }
    SyncLog* syncLog() const { return m_log; }
    QPushButton* unlinkButton() const { return m_unlink; }
    QPushButton* syncButton() const { return m_sync; }
    // The value of an information row by its label ("الحالة", "الخادم", ...).
    QString info(const QString& label) const;

    // Unlinking from settings: only the owner or a manager, after a last sync, with
    // nothing left unsent, and once confirmed.
    void unlink();
    bool unlinking() const { return m_unlinking; }

    void refresh();

private:
    QWidget* accountCard();
    QWidget* syncCard();
    QWidget* deviceCard();
    static QCoro::Task<> unlinkTask(QPointer<SettingsScreen> self, Desk* desk);

    Desk& m_desk;
    DeskPage* m_page = nullptr;
    ProfilePanel* m_profile = nullptr;
    PrintPanel* m_print = nullptr;
    SyncLog* m_log = nullptr;
    QList<InfoRow*> m_rows;
    QPushButton* m_sync = nullptr;
    QPushButton* m_unlink = nullptr;
    bool m_unlinking = false;
};

} // namespace desk
