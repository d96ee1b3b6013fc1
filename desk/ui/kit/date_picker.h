#pragma once

#include "desk/ui/kit/dialogs.h"

#include <QDate>
#include <functional>
#include <optional>

class QCalendarWidget;

namespace desk {

// A month calendar in a small dialog: the selected day marked, only days from `min` to
// `max` choosable (week days and months in Arabic, digits Latin). A click on a day, or
// Enter on the day moved to with the arrow keys, picks it and closes; Esc closes with
// none. It belongs to its owner (DeskDialog).
class DatePicker : public DeskDialog
{
    Q_OBJECT
public:
    struct Options
    {
        QDate selected;
        QDate min;
        QDate max;
        QString title = QStringLiteral("اختر اليوم");
    };

    DatePicker(QWidget* owner, Options options);

    // Opens the picker window-modally (no nested event loop); `done` receives the day
    // picked, or none when it closed without one (its owner going included).
    static DatePicker* present(QWidget* owner, Options options, std::function<void(std::optional<QDate>)> done);

    QCalendarWidget* calendar() const { return m_calendar; }
    // Picks `day` when it may be chosen (the same as clicking it).
    void pick(const QDate& day);
    std::optional<QDate> picked() const { return m_picked; }

private:
    QCalendarWidget* m_calendar = nullptr;
    std::optional<QDate> m_picked;
};

} // namespace desk
