#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"
#include "pharmacy/core/pharmacy.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <memory>

class QLabel;
class QPushButton;

namespace desk {
class DataList;
class SearchBox;
class StatCard;
template <class T>
class Live;
}

namespace pharmacy {

// The sales history ("سجل المبيعات"): the sales of one local day, newest first, with the
// day's figures. The header moves a day back, picks a day from 1 January 2024 to today,
// and moves a day forward while the shown day is before today. The search box over the list
// finds sales across all days instead (a sale's number typed or scanned off its receipt, a
// customer's name or phone, an item): the newest 200 at most, with their dates; a new day
// clears it, and Enter on a search that found one sale opens it. A row (click or Enter)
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
    // Searches the sales of every day (empty: the shown day's again).
    void setSearch(const QString& text);
    QString search() const { return m_query; }
    desk::SearchBox* searchBox() const { return m_search; }
    // What the list shows while searching: "N فاتورة تطابق البحث" (hidden otherwise).
    QLabel* searchCaption() const { return m_caption; }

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
        bool searched = false; // sales of every day that a search named
    };
    QWidget* build(const Data& data, QWidget* current);
    void dayChanged();

    std::shared_ptr<Pharmacy> m_ph;
    QDateTime m_day;
    QString m_query;
    desk::SearchBox* m_search = nullptr;
    QLabel* m_caption = nullptr;
    bool m_emptySearched = false; // the list's empty state is the search's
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
