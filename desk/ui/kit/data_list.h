#pragma once

#include "desk/ui/kit/text.h"

#include <QList>
#include <QListView>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;
class QStackedWidget;

namespace desk {

// A column of a DataList: a share `flex` of the free width, or a fixed `width`
// (then `flex` is ignored); `end` aligns the column's content to the end (numbers).
struct Col
{
    QString title;
    int flex = 1;
    bool end = false;
    std::optional<int> width;
};

// The x ranges of the columns inside `width`, in the widget's own (left-to-right)
// coordinates, laid out from the start side given by `dir`.
QList<std::pair<int, int>> columnSpans(const QList<Col>& columns, int width, Qt::LayoutDirection dir);

// A list laid out like a DataList whose rows are widgets (a catalogue with steppers) uses these:
// The header: the column titles (muted 12.5, semi-bold) over a divider, placed over the rows,
// which stand `rowsOffset` pixels into the header and are `rowsWidth` wide (a scroll bar
// may narrow them).
void paintColumnTitles(QPainter& p, const QWidget& header, const QList<Col>& columns, int rowsOffset, int rowsWidth);
// A row's cells: one widget a column, as wide as it asks (a flexible column: its whole span),
// at the start side of its column (an `end` column: at its end), centred in the row's height.
void placeColumnWidgets(const QList<QWidget*>& cells, const QList<Col>& columns, const QWidget& row);
// The divider under a row.
void paintRowDivider(QPainter& p, const QRect& row);

class DataListModel;
class DataListHeader;

// A light, fast table-like list: a fixed header, then rows of cells painted by one
// delegate (no widget per row, see paintCell), so thousands of rows stay smooth; a cell
// may hold an icon, a text with a semi-bold part, a pill and a second line. With `onTap`,
// rows tint under the mouse, show a pointing hand and a click (or Enter) reports the row;
// without it they do not react. With no rows, `empty` shows under the header.
class DataList : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QList<Col> columns;
        QList<CellRow> rows;
        QWidget* empty = nullptr;
        std::function<void(int)> onTap;
    };

    explicit DataList(Options options, QWidget* parent = nullptr);

    void setRows(QList<CellRow> rows);
    const QList<CellRow>& rows() const;
    int rowCount() const;
    void setEmpty(QWidget* empty);
    void setOnTap(std::function<void(int)> onTap);
    bool tappable() const { return bool(m_onTap); }
    const QList<Col>& columns() const { return m_columns; }

    QListView* view() const { return m_view; }
    // The row's rectangle in view()->viewport() coordinates (tests and keyboard paths).
    QRect rowRect(int row) const;
    bool showingEmpty() const;

    static constexpr int kHeaderHeight = 38;
    static constexpr int kRowHeight = 48;
    static constexpr int kRowHeightWithSub = 58;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void refreshState();

    QList<Col> m_columns;
    std::function<void(int)> m_onTap;
    DataListModel* m_model = nullptr;
    DataListHeader* m_header = nullptr;
    QListView* m_view = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_emptyHolder = nullptr;
    QWidget* m_empty = nullptr;
};

} // namespace desk
