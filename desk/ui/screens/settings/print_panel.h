#pragma once

#include <QVariantMap>
#include <QWidget>

class QLabel;
class QPushButton;

namespace desk {

class ChoiceChips;
class Desk;
class Field;
class SwitchRow;

// "الطباعة": the paper, the printer chosen once, automatic receipts, the footer line and
// a test print. Keeps its own copy of the print settings; each change stores it at once.
class PrintPanel : public QWidget
{
    Q_OBJECT
public:
    explicit PrintPanel(Desk& desk, QWidget* parent = nullptr);

    const QVariantMap& settings() const { return m_settings; }
    QString printerText() const;
    ChoiceChips* paper() const { return m_paper; }
    SwitchRow* autoSwitch() const { return m_auto; }
    Field* footer() const { return m_footer; }
    QPushButton* pickButton() const { return m_pick; }
    QPushButton* testButton() const { return m_test; }

    void pickPrinter();
    void testPrint();

private:
    // Copies the settings, sets one key, makes the copy current, stores it and redraws.
    void store(const QString& key, const QVariant& value);
    void redraw();

    Desk& m_desk;
    QVariantMap m_settings;
    ChoiceChips* m_paper = nullptr;
    QLabel* m_printer = nullptr;
    QPushButton* m_pick = nullptr;
    SwitchRow* m_auto = nullptr;
    Field* m_footer = nullptr;
    QPushButton* m_test = nullptr;
};

} // namespace desk
