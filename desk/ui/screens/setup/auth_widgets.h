#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <exception>

namespace desk {

// The text a sign-in or link form shows for a failure: the server's sentence for
// an ApiError, otherwise "حدث خطأ غير متوقع: " and what is known of the error.
QString failureText(std::exception_ptr error);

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
