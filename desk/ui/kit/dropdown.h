#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <utility>

class QComboBox;
class QLabel;

namespace desk {

// The label above a choice box listing `entries` (value, display text) in order.
// A value that is not among the entries shows as no selection.
class Dropdown : public QWidget
{
    Q_OBJECT
public:
    using Entries = QList<std::pair<QVariant, QString>>;
    struct Options
    {
        QString label;
        QVariant value;
        Entries entries;
        std::function<void(const QVariant&)> onChanged;
    };

    explicit Dropdown(Options options, QWidget* parent = nullptr);

    QVariant value() const; // invalid when nothing is chosen
    void setValue(const QVariant& value);
    void setEntries(const Entries& entries, const QVariant& value);
    QComboBox* comboBox() const { return m_box; }

private:
    int indexOf(const QVariant& value) const;

    Options m_options;
    QLabel* m_label = nullptr;
    QComboBox* m_box = nullptr;
    bool m_filling = false;
};

} // namespace desk
