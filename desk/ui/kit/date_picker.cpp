#include "desk/ui/kit/date_picker.h"

#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTextCharFormat>
#include <QToolButton>
#include <QTableView>
#include <QHeaderView>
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
    // The theme's generous item padding would widen each day past the calendar's width.
    if (auto* view = m_calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"))) {
        view->setStyleSheet(QStringLiteral("QTableView { padding: 0px; } QTableView::item { padding: 0px; margin: 0px; }"));
        view->horizontalHeader()->setMinimumSectionSize(10);
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        view->verticalHeader()->setMinimumSectionSize(10);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    }
    // A fixed size: the month's grid is laid out once, whatever the dialog does.
    m_calendar->setFixedSize(364, 280);
    // The month arrows in the house's icons: in right to left the previous month is on the right.
    if (auto* prev = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth")))
        prev->setIcon(deskIcon(Icon::Back, color::white, 18));
    if (auto* next = m_calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")))
        next->setIcon(deskIcon(Icon::ChevronLeft, color::white, 18));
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
