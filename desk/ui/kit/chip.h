#pragma once

#include <QAbstractButton>
#include <QString>

namespace desk {

// A small rounded choice: a filter that toggles ("عليهم ديون فقط") or one of a row of
// exclusive choices (payment methods, a report's period). Checked, it reads in accent on a light accent
// tint; a pointing hand, a tint under the mouse, a focus ring for the keyboard; Space
// and Enter press it. Options give the smaller chip of a row (a cart line's units, the
// counter's payment methods) and the solid one of a catalogue's filter ("العروض فقط").
class Chip : public QAbstractButton
{
    Q_OBJECT
public:
    struct Options
    {
        // What the chip stands for (a sale unit's code, a payment method), read back by value().
        QString value;
        // 28 high and narrower, bold only when chosen: a choice inside a row.
        bool compact = false;
        // 34 high; chosen, white on ink instead of accent on its tint: a filter over a catalogue.
        bool solid = false;
        // False: never takes the focus, so the search box beside it keeps the typing.
        bool focus = true;
    };

    explicit Chip(const QString& text, QWidget* parent = nullptr);
    Chip(const QString& text, Options options, QWidget* parent = nullptr);

    QString value() const { return m_options.value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QFont textFont(bool on) const;

    Options m_options;
    bool m_hover = false;
};

} // namespace desk
