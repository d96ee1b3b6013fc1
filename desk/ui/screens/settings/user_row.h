#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace desk {

class Avatar;
class Desk;
class ElidedLabel;

// The signed-in user at the bottom of the sidebar: avatar initial, name, role and
// the lock button that hands the program to another user.
class UserRow : public QWidget
{
    Q_OBJECT
public:
    explicit UserRow(Desk& desk, QWidget* parent = nullptr);

    // The first whole character of the name ("؟" for none), marks kept with their letter.
    static QString avatarFor(const QString& name);

    QString avatarText() const;
    QString nameText() const;
    QString roleText() const;
    QPushButton* lockButton() const { return m_lock; }
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Desk& m_desk;
    Avatar* m_avatar = nullptr;
    ElidedLabel* m_name = nullptr;
    ElidedLabel* m_role = nullptr;
    QPushButton* m_lock = nullptr;
};

} // namespace desk
