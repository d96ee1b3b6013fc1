#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"
#include "pharmacy/core/pharmacy.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <functional>
#include <memory>

class QPushButton;
class QVBoxLayout;

namespace desk {
class Panel;
class Pill;
class StatCard;
template <class T>
class Live;
}

namespace pharmacy {

class EntryRow;

// "صباح الخير" before 12 (local), "مساء الخير" from 18, "نهارك سعيد" between.
QString greeting(const QDateTime& at);
QString greeting();
// The short form of a person's name: bracketed parts dropped, the first word, or the
// first two when the first is a title ending with a full stop ("د. سامر").
QString firstName(const QString& name);

// What the home page shows, loaded as a whole on every change of the database.
struct DashboardData
{
    Pharmacy::TodayFigures today;
    desk::Rows low;      // items below their reorder level, fewest units first (at most 30)
    desk::Rows expiring; // batches in stock expiring within 90 days, earliest first (at most 30)
    desk::Rows recent;   // today's latest sales (at most 8)
    qint64 lowCount = 0;      // all the items low on stock, as the alerts count them
    qint64 expiringCount = 0; // all the items with stock expiring within 90 days
};
DashboardData loadDashboard(Pharmacy& ph);

// How an expiry reads on the home page: whole days from now to the start of the expiry
// day, toward zero; "منتهي" once past, "بعد d يوم" otherwise, red under 30 days.
struct ExpiryText
{
    QString text;
    QColor color;
};
ExpiryText expiryText(const QVariant& expiresOn, const QDateTime& now);

// The home page ("الرئيسية"): a greeting, today's four figure cards, and three panels:
// items running low, batches expiring within three months and today's latest sales.
// Its data follows every change of the database.
class DashboardScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    static constexpr int kLoaded = 30;   // low items and expiring batches loaded
    static constexpr int kListed = 4;    // of them, shown in a panel
    static constexpr int kRecent = 8;    // latest sales

    explicit DashboardScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent = nullptr);

    // Opens an item's page (from the low and expiring panels); set by the navigation.
    std::function<void(const QString& itemId)> openItem;
    // The whole list behind a panel ("عرض الكل"): the items page with that filter; set by
    // the navigation.
    enum class List { low, expiring };
    std::function<void(List list)> openList;

    // What the tests and the keyboard reach.
    QList<desk::StatCard*> cards() const { return m_cards; }
    desk::Pill* lowPill() const { return m_lowPill; }
    desk::Pill* expiringPill() const { return m_expiringPill; }
    // "عرض الكل" under a panel that lists fewer than it counts (none otherwise).
    QPushButton* lowAllButton() const;
    QPushButton* expiringAllButton() const;
    QList<EntryRow*> lowEntries() const;
    QList<EntryRow*> expiringEntries() const;
    QList<EntryRow*> recentEntries() const;
    QPushButton* orderButton() const { return m_order; }
    QPushButton* sellButton() const { return m_sell; }
    // The data shown (none before the first load).
    const DashboardData* data() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* build(const DashboardData& data, QWidget* current);
    void refreshHeading();
    void goTo(const QString& label);
    void open(const desk::Row& row);

    std::shared_ptr<Pharmacy> m_ph;
    QPushButton* m_order = nullptr;
    QPushButton* m_sell = nullptr;
    desk::Live<DashboardData>* m_live = nullptr;
    QList<desk::StatCard*> m_cards;
    desk::Panel* m_lowPanel = nullptr;
    desk::Panel* m_expiringPanel = nullptr;
    desk::Panel* m_recentPanel = nullptr;
    desk::Pill* m_lowPill = nullptr;
    desk::Pill* m_expiringPill = nullptr;
};

} // namespace pharmacy
