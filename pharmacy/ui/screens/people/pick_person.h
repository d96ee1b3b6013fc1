#pragma once

#include "desk/core/util/util.h"
#include "desk/ui/kit/dialogs.h"

#include <memory>
#include <optional>

class QPushButton;

namespace desk {
class DataList;
class SearchBox;
template <class T>
class Live;
}

namespace pharmacy {

class Pharmacy;

// The customer chooser: a search over names and phones (focused), at most
// kChooserLimit customers by name, and "زبون جديد". A click on a customer, or Enter
// (in the search: the first one; in the list: the current one) chooses it and closes.
// Down in the search goes to the list. Esc closes without a choice.
class PickPerson : public desk::DeskDialog
{
    Q_OBJECT
public:
    PickPerson(std::shared_ptr<Pharmacy> ph, QWidget* owner);

    // The chosen row, set just before the dialog accepts; shared so that the answer
    // can be read after the dialog is gone.
    std::shared_ptr<std::optional<desk::Row>> chosen() const { return m_chosen; }

    desk::SearchBox* searchBox() const { return m_search; }
    desk::DataList* list() const { return m_list; }
    QPushButton* newButton() const { return m_new; }
    // The customers offered now (empty until the first load).
    desk::Rows offered() const;

    void choose(int row);
    void addCustomer();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* build(const desk::Rows& rows, QWidget* current);

    std::shared_ptr<Pharmacy> m_ph;
    QString m_text;
    std::shared_ptr<std::optional<desk::Row>> m_chosen = std::make_shared<std::optional<desk::Row>>();
    desk::SearchBox* m_search = nullptr;
    QPushButton* m_new = nullptr;
    desk::Live<desk::Rows>* m_live = nullptr;
    desk::DataList* m_list = nullptr;
};

} // namespace pharmacy
