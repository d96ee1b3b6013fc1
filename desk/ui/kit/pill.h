#pragma once

#include <QColor>
#include <QWidget>

namespace desk {

// A short status text (12) in `color` on a 10 % tint of `color`.
class Pill : public QWidget
{
    Q_OBJECT
public:
    Pill(const QString& text, const QColor& color, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setColor(const QColor& color);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Draws a pill at the start of `rect` (lists paint pills without widgets).
    static void paint(QPainter& p, const QRect& rect, const QString& text, const QColor& color,
        Qt::Alignment align, const QFont& font);
    static QSize measure(const QString& text, const QFont& font);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QColor m_color;
};

// A key cap (bordered box with `keyName`, such as "F2") followed by `caption`, both muted.
class KeyHint : public QWidget
{
    Q_OBJECT
public:
    KeyHint(const QString& keyName, const QString& caption, QWidget* parent = nullptr);
};

} // namespace desk
