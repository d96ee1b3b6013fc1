#pragma once

#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QColor>
#include <QFrame>
#include <functional>

class QLabel;

namespace desk {

class FitLabel;

// A bordered card: the icon in a grey square, the title (muted), the value (21,
// semi-bold, in `color` except that accent reads as ink, shrunk to fit) and an
// optional faint note. A click calls `onTap` when given.
class StatCard : public QFrame
{
    Q_OBJECT
public:
    struct Options
    {
        QString title;
        QString value;
        Icon icon = Icon::Chart;
        QColor color = desk::color::ink;
        QString note;
        std::function<void()> onTap;
    };
    explicit StatCard(Options options, QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setNote(const QString& note);
    QString value() const;
    // The colour the value is drawn in (as given: accent reads as ink).
    QColor color() const;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void restyle(bool hover);

    Options m_options;
    FitLabel* m_value = nullptr;
    QLabel* m_note = nullptr;
};

// One line of text that shrinks its font (down to a floor) to fit its width.
class FitLabel : public QWidget
{
    Q_OBJECT
public:
    FitLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QColor m_color;
};

} // namespace desk
