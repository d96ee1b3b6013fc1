#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace desk {

class Desk;
class Panel;

// "سجل المزامنة": the newest entries of the sync cycle's log, or the line saying that
// everything reached the account; "مسح" empties it.
class SyncLog : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kShown = 6;

    explicit SyncLog(Desk& desk, QWidget* parent = nullptr);

    // An entry's time as "yyyy/MM/dd  HH:mm", "—" when unreadable.
    static QString timeOf(const QVariant& at);

    // The texts shown, newest first (the no-problems line when the log is empty).
    QStringList shownTexts() const;
    QPushButton* clearButton() const { return m_clear; }
    void refresh();

private:
    Desk& m_desk;
    Panel* m_panel = nullptr;
    QPushButton* m_clear = nullptr;
    QWidget* m_body = nullptr;
    QVariantList m_shownLog;
};

} // namespace desk
