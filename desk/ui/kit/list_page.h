#pragma once

#include "desk/ui/kit/search_box.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QBoxLayout;

namespace desk {

class Chip;
class DataList;

// The body of a list page (under the DeskPage's title): a toolbar of a search box, filter
// chips and widgets at its end (a total), over the list (a Live view of a DataList, or the
// DataList itself). Down in the search box goes to the list's first row. The filters are
// either one choice of a row (`exclusive`: `onChosen` gets the chip pressed) or independent
// toggles (`onToggled` gets each change).
class ListPage : public QWidget
{
    Q_OBJECT
public:
    struct Filter
    {
        QString label;
        QString name; // the chip's object name, for tests
        bool checked = false;
    };

    struct Options
    {
        SearchBox::Options search;
        QString searchName; // the search box's object name
        QList<Filter> filters;
        bool exclusive = false;
        std::function<void(int index)> onChosen;
        std::function<void(int index, bool on)> onToggled;
        QList<QWidget*> trailing; // at the toolbar's end, after a stretch
        int spacing = 8;          // between the toolbar's pieces
        int beforeFilters = 0;    // more room between the search box and the first chip
        QWidget* list = nullptr;  // or later with setList
    };

    explicit ListPage(Options options, QWidget* parent = nullptr);

    SearchBox* searchBox() const { return m_search; }
    const QList<Chip*>& chips() const { return m_chips; }
    // Puts the list under the toolbar, taking the rest of the height.
    void setList(QWidget* list);
    QWidget* list() const { return m_list; }

    static constexpr int kToolbarGap = 14; // between the toolbar and the list

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    SearchBox* m_search = nullptr;
    QList<Chip*> m_chips;
    QBoxLayout* m_column = nullptr;
    QWidget* m_list = nullptr;
};

} // namespace desk
