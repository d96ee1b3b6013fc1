#pragma once

#include "desk/core/session/desk.h"
#include "desk/ui/kit/clickable_row.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

namespace desk {

// The sidebar's sync status: a dot in the state's colour, a status line and a
// detail line (unsent changes or the last sync). A click, Enter or Space syncs now;
// reached with Tab, and only then shows its focus.
class SyncCard : public ClickableRow
{
    Q_OBJECT
public:
    // What the card shows for one session state.
    struct View
    {
        QColor dot;
        QString status;
        QString detail;
        QString hint;
    };
    static View viewOf(SyncState state, const QString& syncError, qint64 pending, const QDateTime& lastSync);

    explicit SyncCard(Desk& desk, QWidget* parent = nullptr);

    QString status() const { return m_view.status; }
    QString detail() const { return m_view.detail; }
    QColor dotColor() const { return m_view.dot; }
    void refresh();

protected:
    bool emphasised() const override { return true; }

private:
    void syncNow();

    Desk& m_desk;
    View m_view;
};

} // namespace desk
