#pragma once

#include <QAbstractButton>
#include <QLayout>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

class QButtonGroup;
class QLabel;
class QLayoutItem;

namespace desk {

// The right-to-left mark some label texts start with.
inline constexpr QChar kRlm { 0x200F };

// Shows `text` in `label` at the start side, in the direction of its letters.
void setStartText(QLabel* label, const QString& text);

// Cards of a fixed width placed one after another in rows, wrapping to a new row when
// the next card does not fit; rows start at the start side (the right in right to left).
class CardFlow : public QLayout
{
public:
    explicit CardFlow(QWidget* parent = nullptr, int gap = 16);
    ~CardFlow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
    int m_gap;
};

// A row of information: the label (muted, in a column 140 wide) and the value
// (semi-bold); an empty value shows "—".
class InfoRow : public QWidget
{
    Q_OBJECT
public:
    InfoRow(const QString& label, const QString& value = {}, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;
    QString label() const;

private:
    QLabel* m_label = nullptr;
    QLabel* m_value = nullptr;
};

// An on/off switch with its text at the start side; a click, Space or Enter turns it.
class SwitchRow : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SwitchRow(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// Choice chips, one of them selected; choosing one reports its code.
class ChoiceChips : public QWidget
{
    Q_OBJECT
public:
    ChoiceChips(const QList<std::pair<QString, QString>>& choices, QWidget* parent = nullptr);
    // Selects the chip of `code`; none when no chip has it.
    void select(const QString& code);
    QString selected() const;
    QAbstractButton* chip(const QString& code) const;

signals:
    void chosen(const QString& code);

private:
    QButtonGroup* m_group = nullptr;
    QList<std::pair<QString, QAbstractButton*>> m_chips;
};

} // namespace desk
