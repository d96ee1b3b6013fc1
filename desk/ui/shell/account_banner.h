#pragma once

#include <QVariantMap>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace desk {

class Desk;

// The strips above the pages. Here: the update strip, shown while the session holds
// an update offer ("نسخة جديدة … جاهزة" with "تحديث الآن", then the download's
// percentage). Takes no space when there is nothing to show.
class AccountBanner : public QWidget
{
    Q_OBJECT
public:
    explicit AccountBanner(Desk& desk, QWidget* parent = nullptr);

    void refresh();
    // The strip's text, empty when hidden.
    QString text() const;
    QPushButton* updateButton() const { return m_button; }

    // The strip's text for an offer and an optional download progress (0..1).
    static QString updateText(const QVariantMap& offer, std::optional<double> progress);

private:
    Desk& m_desk;
    QWidget* m_strip = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace desk
