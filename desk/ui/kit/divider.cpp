/*
 * Paints a one-pixel line in the theme's colour, with its thickness fixed and its length free to
 * stretch; the orientation is chosen at construction and sets which side is which.
 */
#include "desk/ui/kit/divider.h"

#include "desk/ui/theme/theme.h"

#include <QPainter>

namespace desk {

Divider::Divider(QWidget* parent, Qt::Orientation orientation)
    : QWidget(parent)
    , m_orientation(orientation)
{
    setObjectName(QStringLiteral("deskDivider"));
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color::line);
}

} // namespace desk
