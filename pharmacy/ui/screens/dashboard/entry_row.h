#pragma once

#include "desk/ui/kit/text.h"

#include <QAbstractButton>
#include <QList>

namespace pharmacy {

// One entry of a home-page panel, acting as a button: the first cell takes the free
// width (cut with an ellipsis), the others follow at the end side at their own width.
// A tint under the mouse or with the keyboard focus; a click, Enter or Space presses it.
class EntryRow : public QAbstractButton
{
    Q_OBJECT
public:
    explicit EntryRow(QList<desk::Cell> cells, QWidget* parent = nullptr);

    const QList<desk::Cell>& cells() const { return m_cells; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QList<desk::Cell> m_cells;
    bool m_hover = false;
};

} // namespace pharmacy
