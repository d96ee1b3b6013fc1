#include "pharmacy/ui/screens/pos/choice_chip.h"

#include "desk/ui/theme/theme.h"

namespace pharmacy {

ChoiceChip::ChoiceChip(const QString& text, const QString& value, QWidget* parent)
    : QPushButton(text, parent)
    , m_value(value)
{
    setObjectName(QStringLiteral("choiceChip"));
    setCheckable(true);
    setAutoDefault(false);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(30);
    setStyleSheet(QStringLiteral(
                      "QPushButton#choiceChip { background: #ffffff; color: %1; border: 1px solid %2; border-radius: 15px;"
                      " padding: 0px 12px; min-height: 0px; min-width: 0px; font-size: 13px; }"
                      "QPushButton#choiceChip:hover { background: %3; }"
                      "QPushButton#choiceChip:checked { background: %4; color: %5; border: 1px solid %5; font-weight: 600; }")
                      .arg(desk::color::soft.name(), desk::color::border.name(), desk::color::side.name(),
                           desk::tint(desk::color::accent, 0.08).name(), desk::color::accent.name()));
}

} // namespace pharmacy
