#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace desk {

// A labelled input: the label above, a single-line (Enter submits) or multi-line
// input, an optional hint and unit suffix inside, and for numbers the DigitsFormatter.
class Field : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString label;
        QString text;     // initial text
        QString hint;
        bool number = false;
        bool autofocus = false;
        int lines = 1;    // more than 1 (and not a number): multi-line, grows up to 4x
        std::function<void(const QString&)> onSubmit;
        std::function<void(const QString&)> onChanged;
        QString suffix;
    };

    explicit Field(Options options, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    double value() const; // the text as a number (0 when empty)
    bool multiLine() const { return m_multi != nullptr; }

    // The input itself: lineEdit() for single-line fields, textEdit() for multi-line ones.
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* textEdit() const { return m_multi; }
    QWidget* input() const;
    QLabel* labelWidget() const { return m_label; }

    void focusInput();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void fitLines();
    void placeSuffix();

    Options m_options;
    QLabel* m_label = nullptr;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    QLabel* m_suffix = nullptr;
    bool m_focusedOnce = false;
};

} // namespace desk
