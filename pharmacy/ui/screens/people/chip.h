#pragma once

#include <QAbstractButton>
#include <QString>

namespace pharmacy {

// A small rounded choice: a filter that toggles ("عليهم ديون فقط") or one of a row of
// exclusive choices (payment methods). Checked, it reads in accent on a light accent
// tint; a pointing hand, a tint under the mouse, a focus ring for the keyboard; Space
// and Enter press it.
class Chip : public QAbstractButton
{
    Q_OBJECT
public:
    explicit Chip(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool m_hover = false;
};

} // namespace pharmacy
