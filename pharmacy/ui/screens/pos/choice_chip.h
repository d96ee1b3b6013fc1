#pragma once

#include <QPushButton>

namespace pharmacy {

// A small rounded choice (a sale unit of a cart line, a payment method): the chosen one
// reads in the accent colour on its tint. It takes no focus, so the counter's search box
// keeps the typing.
class ChoiceChip : public QPushButton
{
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& text, const QString& value, QWidget* parent = nullptr);
    QString value() const { return m_value; }

private:
    QString m_value;
};

} // namespace pharmacy
