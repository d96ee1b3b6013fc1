#pragma once

#include "desk/ui/kit/text.h"

#include <QAbstractButton>

namespace pharmacy {

// A row of a pick list (search results): a cell at the start side and an optional one at
// the end (a price, a form and maker), tinted under the mouse and while selected. A click
// emits clicked(). It takes no focus, so the search field that lists it keeps the typing.
class CellButton : public QAbstractButton
{
    Q_OBJECT
public:
    struct Options
    {
        desk::Cell start;
        desk::Cell end;     // empty text: none
        int minHeight = 44;
    };

    explicit CellButton(Options options, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    const Options& options() const { return m_options; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    int endWidth() const;

    Options m_options;
    bool m_selected = false;
    bool m_hover = false;
};

} // namespace pharmacy
