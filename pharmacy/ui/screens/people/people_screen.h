#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/shell/desk_page.h"

#include <memory>

namespace desk {
class Chip;
class DataList;
class Pill;
class SearchBox;
template <class T>
class Live;
}

namespace pharmacy {

class Pharmacy;
using desk::Chip;

// The customers ("الزبائن") or the suppliers ("الموردون"): a search over names and
// phones, a filter for those with a balance, the total owed, and the list, biggest
// balance first. A row opens the person's statement; Down in the search goes to the
// list, where Enter opens the current row.
class PeopleScreen : public desk::DeskPage
{
    Q_OBJECT
public:
    PeopleScreen(std::shared_ptr<Pharmacy> ph, bool suppliers, QWidget* parent = nullptr);

    bool suppliers() const { return m_suppliers; }
    QString search() const { return m_search; }
    bool debtOnly() const { return m_debtOnly; }

    // The rows shown, in order (empty until the first load).
    desk::Rows shown() const;
    desk::DataList* list() const { return m_list; }
    desk::Pill* totalPill() const { return m_total; }
    desk::SearchBox* searchBox() const { return m_searchBox; }
    desk::Chip* debtChip() const { return m_chip; }

    // Pushes the statement of `person` onto this section.
    void openStatement(const desk::Row& person);

private:
    struct Data
    {
        desk::Rows rows;
        double total = 0;
    };
    QWidget* build(const Data& data, QWidget* current);
    void refilter();

    std::shared_ptr<Pharmacy> m_ph;
    const bool m_suppliers;
    QString m_search;
    bool m_debtOnly = false;
    desk::SearchBox* m_searchBox = nullptr;
    desk::Chip* m_chip = nullptr;
    desk::Pill* m_total = nullptr;
    desk::Live<Data>* m_live = nullptr;
    desk::DataList* m_list = nullptr;
};

} // namespace pharmacy
