#pragma once

#include "desk/ui/kit/text.h"

#include <QAbstractButton>
#include <QList>

namespace pharmacy {

// One entry of a home-page panel, acting as a button: the first cell takes the free
// width (cut with an ellipsis), the others follow at the end side at their own width.
// With `wholeFirst` the entry asks for room for the first cell in full (a sale's number
// cut away says nothing). A tint under the mouse or with the keyboard focus; a click,
// Enter or Space presses it.
class EntryRow : public QAbstractButton
{
    Q_OBJECT
public:
    explicit EntryRow(QList<desk::Cell> cells, QWidget* parent = nullptr, bool wholeFirst = false);

    const QList<desk::Cell>& cells() const { return m_cells; }
    // The text of a cell as painted at the present width, cut with an ellipsis when it does not fit.
    QString shownText(int cell) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    // Where each cell goes at the present width: the trailing cells at their own width
    // from the end side inward, the first one in what is left.
    QList<QRect> boxes() const;

    QList<desk::Cell> m_cells;
    bool m_wholeFirst = false;
    bool m_hover = false;
};

} // namespace pharmacy
