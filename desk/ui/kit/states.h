#pragma once

#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace desk {

// Centred: the icon in a rounded square, the title (16, semi-bold), the optional
// message (muted) and the optional action button below.
class EmptyState : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        Icon icon = Icon::Box;
        QString title;
        QString message;
        QPushButton* action = nullptr;
    };
    explicit EmptyState(Options options, QWidget* parent = nullptr);

    QString title() const;
    QString message() const;

private:
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
};

// An error icon and the message in danger red on a light red background.
class ErrorBox : public QFrame
{
    Q_OBJECT
public:
    explicit ErrorBox(const QString& message = {}, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

private:
    QLabel* m_text = nullptr;
};

// A small turning ring: work in progress.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int size = 22, const QColor& color = desk::color::accent, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_size;
    QColor m_color;
    int m_angle = 0;
    int m_timer = 0;
};

} // namespace desk
