#pragma once

#include <QFrame>
#include <QMargins>
#include <QString>

class QLabel;
class QVBoxLayout;

namespace desk {

// A white card with a light border and radius 10; an optional title row (15, semi-bold,
// `trailing` at its end, a divider below) above the child with `inset` around it.
class Panel : public QFrame
{
    Q_OBJECT
public:
    struct Options
    {
        QString title;
        QWidget* trailing = nullptr;
        QWidget* child = nullptr;
        QMargins inset { 16, 16, 16, 16 };
        bool expand = false; // the child fills the card's remaining height
    };

    explicit Panel(Options options, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    void setChild(QWidget* child);
    void setTitle(const QString& title);

private:
    Options m_options;
    QVBoxLayout* m_body = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_child = nullptr;
};

} // namespace desk
