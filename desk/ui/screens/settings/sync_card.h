#pragma once

#include "desk/core/session/desk.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

namespace desk {

// The sidebar's sync status: a dot in the state's colour, a status line and a
// detail line (unsent changes or the last sync). A click syncs now.
class SyncCard : public QWidget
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
    QSize sizeHint() const override { return QSize(200, 46); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void syncNow();

    Desk& m_desk;
    View m_view;
    bool m_hover = false;
    bool m_keyFocus = false;
};

} // namespace desk
