#pragma once

#include <QAbstractButton>

namespace pharmacy {

// A small rounded choice (a sale unit of a cart line, a payment method): the chosen one
// reads in the accent colour on its tint. It takes no focus, so the counter's search box
// keeps the typing. Painted by itself, the same wherever it sits.
class ChoiceChip : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& text, const QString& value, QWidget* parent = nullptr);
    QString value() const { return m_value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QString m_value;
    bool m_hover = false;
};

} // namespace pharmacy
