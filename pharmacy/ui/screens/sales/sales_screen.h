#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"
#include "pharmacy/core/pharmacy.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <memory>

class QPushButton;

namespace desk {
class DataList;
class StatCard;
template <class T>
class Live;
}

namespace pharmacy {

// The sales history ("سجل المبيعات"): the sales of one local day, newest first, with the
// day's figures. The header moves a day back, picks a day from 1 January 2024 to today,
// and moves a day forward while the shown day is before today. A row (click or Enter)
// opens the sale dialog. The list follows every change of the database.
class SalesScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    // The first day the picker offers.
    static inline const QDate kFirstDay { 2024, 1, 1 };
    static constexpr qint64 kDaySeconds = 86'400;
    // The next day is offered while the shown time lies more than 20 hours before now,
    // so the history never moves past today.
    static constexpr qint64 kForwardMargin = 72'000;

    explicit SalesScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent = nullptr);

    // Whether a day later than `shown` may be shown at `now`.
    static bool canGoForward(const QDateTime& shown, const QDateTime& now);

    QDateTime day() const { return m_day; }
    void setDay(const QDateTime& day);
    void previousDay();
    void nextDay();
    // Opens the date picker on the shown day.
    void pickDay();
    // Opens the sale of the shown row.
    void openSale(int row);

    QPushButton* previousButton() const { return m_previous; }
    QPushButton* dateButton() const { return m_date; }
    QPushButton* nextButton() const { return m_next; }
    desk::DataList* list() const { return m_list; }
    // The figure cards on screen, in order.
    QList<desk::StatCard*> cards() const;
    // The sales shown, in order (empty until the first load).
    desk::Rows shown() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    struct Data
    {
        desk::Rows sales;
        Pharmacy::DayFigures figures;
    };
    QWidget* build(const Data& data, QWidget* current);
    void dayChanged();

    std::shared_ptr<Pharmacy> m_ph;
    QDateTime m_day;
    QPushButton* m_previous = nullptr;
    QPushButton* m_date = nullptr;
    QPushButton* m_next = nullptr;
    desk::Live<Data>* m_live = nullptr;
    desk::DataList* m_list = nullptr;
    desk::StatCard* m_count = nullptr;
    desk::StatCard* m_total = nullptr;
    desk::StatCard* m_profit = nullptr;
    desk::StatCard* m_credit = nullptr;
};

} // namespace pharmacy
