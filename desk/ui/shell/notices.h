#pragma once

#include "desk/ui/theme/icons.h"

#include <QDialog>
#include <QString>

class QPainter;
class QPushButton;
class QRectF;
class QVBoxLayout;

namespace desk {

class Desk;

// The notices panel: the server's notices, newest list from the session, rebuilt on
// every change of the session. An unread notice marks itself read when clicked;
// "تعليم الكل كمقروء" marks them all.
class NoticesPanel : public QDialog
{
    Q_OBJECT
public:
    NoticesPanel(Desk& desk, QWidget* parent = nullptr);

    QPushButton* markAllButton() const { return m_markAll; }
    // The notice rows currently shown (object name "noticeRow", property "noticeId").
    QList<QWidget*> rows() const;

    // Draws the icon of a notice kind: truck, price tag, box, banknotes, person, bell.
    static void paintKind(QPainter& p, const QString& kind, const QRectF& rect, const QColor& color);
    // `at` in local time with the time of day, "—" when unreadable.
    static QString timeText(const QVariant& at);

private:
    void rebuild();

    Desk& m_desk;
    QPushButton* m_markAll = nullptr;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_content = nullptr;
};

// Starts a notices load and opens the panel over `context`'s window; the panel
// goes when `context` goes.
NoticesPanel* showNotices(QWidget* context, Desk& desk);

} // namespace desk
