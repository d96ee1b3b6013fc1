#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <exception>

class QAction;
class QLabel;

namespace desk {

class Spinner;

// The text a sign-in or link form shows for a failure: the server's sentence for
// an ApiError, otherwise "حدث خطأ غير متوقع: " and what is known of the error.
QString failureText(std::exception_ptr error);

// "كلمة المرور" above a hidden input with an eye button at its end that shows or
// hides the text. Enter emits submitted().
class PasswordInput : public QWidget
{
    Q_OBJECT
public:
    explicit PasswordInput(const QString& label, QWidget* parent = nullptr);

    QString text() const { return m_edit->text(); }
    void setText(const QString& text) { m_edit->setText(text); }
    QLineEdit* lineEdit() const { return m_edit; }
    QAction* eye() const { return m_eye; }
    bool textHidden() const { return m_edit->echoMode() == QLineEdit::Password; }
    void setTextHidden(bool hidden);
    void focusInput();

signals:
    void submitted();

private:
    QLineEdit* m_edit = nullptr;
    QAction* m_eye = nullptr;
};

// A full-width primary button that, while busy, cannot be pressed and shows a small
// turning ring instead of its text.
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool busy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QString m_text;
    Spinner* m_spinner = nullptr;
    bool m_busy = false;
};

// The form of a first-run screen. It asks, as its plain size, for the height its
// wrapped texts need at its own width: a fixed-width holder inside a wider box layout
// would otherwise be measured at the box's width and get too little height.
class FormColumn : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return false; }

protected:
    void resizeEvent(QResizeEvent* e) override;
};

// Line edit setup for an e-mail address: read left to right, placed at the start side.
void setEmailInput(QLineEdit* edit);

} // namespace desk
