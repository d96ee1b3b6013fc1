#pragma once

#include "desk/ui/theme/icons.h"

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QLabel;

namespace desk {
class EmptyState;
}

namespace pharmacy::orders {

// The packs stepper of a catalogue line ("_Qty"): at 0 an outlined "أضف" button that
// sets 1; otherwise minus, the value in bold, and plus. `onChange` gets the new value.
class Qty : public QWidget
{
    Q_OBJECT
public:
    Qty(qint64 value, std::function<void(qint64)> onChange, QWidget* parent = nullptr);

    qint64 value() const { return m_value; }
    // The buttons that show now (the add button at 0, minus and plus otherwise).
    QPushButton* addButton() const { return m_add; }
    QPushButton* minusButton() const { return m_minus; }
    QPushButton* plusButton() const { return m_plus; }

private:
    qint64 m_value;
    QPushButton* m_add = nullptr;
    QPushButton* m_minus = nullptr;
    QPushButton* m_plus = nullptr;
};

// The no-connection state of a segment ("_Offline"): a no-wifi icon, the title, the
// error with the reminder that selling works offline, and "إعادة المحاولة".
class Offline : public QWidget
{
    Q_OBJECT
public:
    Offline(const QString& message, std::function<void()> onRetry, QWidget* parent = nullptr);

    QString message() const;
    QPushButton* retryButton() const { return m_retry; }

private:
    desk::EmptyState* m_state = nullptr;
    QPushButton* m_retry = nullptr;
};

// A two-part segmented switch with an icon on each part; `chosen` reports the part pressed.
class Segments : public QWidget
{
    Q_OBJECT
public:
    Segments(const QList<std::pair<QString, desk::Icon>>& parts, QWidget* parent = nullptr);

    int current() const { return m_current; }
    void setCurrent(int index);
    QPushButton* part(int index) const { return m_parts.value(index); }

signals:
    void chosen(int index);

private:
    QList<QPushButton*> m_parts;
    int m_current = -1;
};

// Order statuses as the pharmacy sees them: the pill's colour, and an event's label
// (the raw type for an unknown one).
QColor statusColor(const QString& status);
QString eventLabel(const QString& type);

// "yyyy/MM/dd  HH:mm" and "HH:mm" in local time of an ISO-8601 instant; "—" when unreadable.
QString orderTime(const QString& iso);
QString eventTime(const QString& iso);
// "yyyy/MM" of an expiry date whose first 10 characters read as a date; else "—".
QString expiryMonth(const QString& expiresOn);
// The packs of an order line: "<packs> علبة", " + <bonus>" when at least 1, and
// " (طلبت <requested>)" when the pharmacy asked for a different number.
QString linePacks(const QVariantMap& line);
// A server number as shown: whole numbers without decimals ("4.5", "12").
QString plainNumber(const QVariant& value);
// A product or order line as named in a list: its name, then its strength when it has one.
QString productName(const QVariantMap& product);

// Building the screen's lists and pages.
// Puts `rows` in place of the rows of a list layout, before its closing stretch. The old
// rows hide now and are deleted at the next turn: one may be sending the signal that
// rebuilds the list.
void setRows(QBoxLayout* list, const QList<QWidget*>& rows);
// A page holding `child` (none: empty until replaceChild), without margins.
QWidget* holder(QWidget* child);
// Replaces the single child of a holder; the old one goes as setRows' rows do.
void replaceChild(QWidget* holder, QWidget* child);
// A page with a spinner in its middle.
QWidget* centredSpinner();

} // namespace pharmacy::orders
