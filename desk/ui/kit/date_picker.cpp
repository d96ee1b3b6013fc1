#include "desk/ui/kit/date_picker.h"

#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace desk {

DatePicker::DatePicker(QWidget* owner, Options options)
    : DeskDialog(owner)
{
    setObjectName(QStringLiteral("datePicker"));
    setWindowTitle(options.title);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(12);
    col->addWidget(styledLabel(options.title, ts(16, color::ink, std::nullopt, QFont::DemiBold), this));

    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    // Arabic month and day names with the Latin digits the whole program writes.
    QLocale locale(QLocale::Arabic, QLocale::UnitedArabEmirates);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    m_calendar->setLocale(locale);
    m_calendar->setFirstDayOfWeek(Qt::Saturday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    m_calendar->setGridVisible(false);
    if (options.min.isValid())
        m_calendar->setMinimumDate(options.min);
    if (options.max.isValid())
        m_calendar->setMaximumDate(options.max);
    if (options.selected.isValid())
        m_calendar->setSelectedDate(options.selected);
    QTextCharFormat weekend;
    weekend.setForeground(color::ink);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    m_calendar->setMinimumSize(340, 260);
    col->addWidget(m_calendar, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = button(QStringLiteral("إلغاء"), ButtonKind::Secondary, this);
    cancel->setObjectName(QStringLiteral("datePickerCancel"));
    row->addWidget(cancel);
    col->addLayout(row);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A click picks; Enter (activated) picks the day moved to with the keys.
    connect(m_calendar, &QCalendarWidget::clicked, this, &DatePicker::pick);
    connect(m_calendar, &QCalendarWidget::activated, this, &DatePicker::pick);
    m_calendar->setFocus(Qt::OtherFocusReason);
}

void DatePicker::pick(const QDate& day)
{
    if (!day.isValid() || day < m_calendar->minimumDate() || day > m_calendar->maximumDate())
        return;
    m_picked = day;
    accept();
}

DatePicker* DatePicker::present(QWidget* owner, Options options, std::function<void(std::optional<QDate>)> done)
{
    auto* d = new DatePicker(owner, std::move(options));
    d->setAttribute(Qt::WA_DeleteOnClose);
    // A yes arrives at once from pick(), while the dialog still holds its day.
    d->onAnswer([self = QPointer<DatePicker>(d), done = std::move(done)](bool yes) {
        if (done)
            done(yes && self ? self->picked() : std::nullopt);
    });
    d->open();
    return d;
}

} // namespace desk
