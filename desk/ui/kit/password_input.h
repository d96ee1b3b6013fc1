#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

class QAction;

namespace desk {

// A labelled password input: the label above (as Field's), the text hidden, and an eye
// at the end of the input that shows or hides it. Enter emits submitted().
class PasswordInput : public QWidget
{
    Q_OBJECT
public:
    explicit PasswordInput(const QString& label = QStringLiteral("كلمة المرور"), QWidget* parent = nullptr);

    QString text() const { return m_edit->text(); }
    void setText(const QString& text) { m_edit->setText(text); }
    QLineEdit* lineEdit() const { return m_edit; }
    QAction* eye() const { return m_eye; }
    bool textHidden() const { return m_edit->echoMode() == QLineEdit::Password; }
    void setTextHidden(bool hidden);
    // Focuses the input with its text selected, ready to be typed over.
    void focusInput();

signals:
    void submitted();

private:
    QLineEdit* m_edit = nullptr;
    QAction* m_eye = nullptr;
};

} // namespace desk
