#pragma once

#include "desk/core/util/util.h"

#include <QFrame>
#include <QList>
#include <functional>
#include <memory>

class QLineEdit;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace pharmacy {

class CellButton;
class Pharmacy;

// The catalogue search inside the item editor (object name "_DrugPicker"): a light grey
// box with a caption and a search field; every edit lists the catalogue's drugs (held
// ones too, at most 8), one row each with the name and strength and, at the end, the form
// and maker. A click on a row, or Enter on the selected one (arrows move the selection),
// hands the drug to `onPick` and empties the list; Esc empties it (and closes nothing else).
class DrugPicker : public QFrame
{
    Q_OBJECT
public:
    DrugPicker(std::shared_ptr<Pharmacy> pharmacy, std::function<void(const desk::Row& drug)> onPick, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    const desk::Rows& results() const { return m_results; }
    int selected() const { return m_selected; }
    // Runs the search of the current text now (edits run it after the next paint).
    void searchNow();
    void pick(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void showResults();
    void select(int index);

    std::shared_ptr<Pharmacy> m_pharmacy;
    std::function<void(const desk::Row&)> m_onPick;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    QTimer* m_pending = nullptr;
    desk::Rows m_results;
    QList<CellButton*> m_rows;
    int m_selected = 0;
};

} // namespace pharmacy
