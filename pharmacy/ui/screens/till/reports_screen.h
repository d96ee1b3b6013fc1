#pragma once

#include "desk/ui/shell/desk_page.h"
#include "pharmacy/core/pharmacy.h"

#include <QList>
#include <memory>

namespace desk {
class Chip;
template <class T>
class Live;
}

namespace pharmacy {

// The reports ("التقارير") of a period chosen among today, 7, 30 and 90 days: sales,
// profit, expenses, purchases, stock value, discounts and the best sellers. The period
// stays while the section is open; it starts at 30 days.
class ReportsScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    // The periods offered, in days.
    static constexpr int kPeriods[] = { 1, 7, 30, 90 };

    explicit ReportsScreen(std::shared_ptr<Pharmacy> ph, QWidget* parent = nullptr);

    int days() const { return m_days; }
    void setDays(int days);
    QList<desk::Chip*> periodChips() const { return m_chips; }
    desk::Live<Pharmacy::Report>* live() const { return m_live; }

private:
    QWidget* build(const Pharmacy::Report& report);

    std::shared_ptr<Pharmacy> m_ph;
    int m_days = 30;
    QList<desk::Chip*> m_chips;
    desk::Live<Pharmacy::Report>* m_live = nullptr;
};

} // namespace pharmacy
