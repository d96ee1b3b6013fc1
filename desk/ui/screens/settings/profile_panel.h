#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace desk {

class Desk;
class Field;
class Panel;

// "الملف والتواصل": the pharmacy's public profile (phone, city, address, working hours,
// coordinates), filled once from the workspace when the panel is made, so that typing
// survives the session's announcements. Only the owner saves; the edit goes out with
// the next sync.
class ProfilePanel : public QWidget
{
    Q_OBJECT
public:
    explicit ProfilePanel(Desk& desk, QWidget* parent = nullptr);

    // What saving sends to the session: the inputs trimmed, the coordinates as numbers
    // and only when typed, the working hours inside a copy of the workspace's settings.
    QVariantMap changes() const;
    void save();
    // Follows the session: who may save.
    void refresh();

    Field* phone() const { return m_phone; }
    Field* city() const { return m_city; }
    Field* address() const { return m_address; }
    Field* hours() const { return m_hours; }
    Field* latitude() const { return m_latitude; }
    Field* longitude() const { return m_longitude; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* mapButton() const { return m_map; }
    QString lineText() const;
    // The web map address of the typed coordinates.
    QString mapAddress() const;

private:
    void updateMap();

    Desk& m_desk;
    QLabel* m_line = nullptr;
    Field* m_phone = nullptr;
    Field* m_city = nullptr;
    Field* m_address = nullptr;
    Field* m_hours = nullptr;
    Field* m_latitude = nullptr;
    Field* m_longitude = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_map = nullptr;
};

} // namespace desk
