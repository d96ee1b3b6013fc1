#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace desk {

class ElidedLabel;

// The frame of every section page: a title row (optional back button, title in the
// display face with an optional grey subtitle, actions at the end) over the body.
// With `back`, Esc does what the back button does and the body takes the focus on
// opening, so that Esc works at once. A page holding typed, unsaved input says so
// (hasUnsavedInput): Back and Esc then ask "تجاهل التغييرات؟" first.
class DeskPage : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString title;
        QString subtitle;
        QList<QWidget*> actions;
        QWidget* body = nullptr;
        bool back = false;
    };

    explicit DeskPage(Options options, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    // For pages whose heading follows their state (a chosen day, the time of day, the till's period start).
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QWidget* body() const { return m_body; }
    bool hasBack() const { return m_back; }
    QPushButton* backButton() const { return m_backButton; }

    // Pops this page off its section's stack; nothing at the bottom of the stack
    // or outside a shell. With unsaved input, a danger confirmation first: confirmed,
    // discardInput() runs and the page goes; declined, everything stays as typed.
    void goBack();
    // Pops without asking (a page that has just saved what it held).
    void leave();
    // Whether leaving now would throw typed input away.
    virtual bool hasUnsavedInput() const { return false; }
    // The leave-page question is open.
    bool asking() const { return m_asking; }

protected:
    void showEvent(QShowEvent* event) override;
    // The user chose to throw the input away, just before the page goes (a draft kept of it goes too).
    virtual void discardInput() {}

private:
    QString m_title;
    QString m_subtitle;
    ElidedLabel* m_titleLabel = nullptr;
    ElidedLabel* m_subtitleLabel = nullptr;
    QWidget* m_body = nullptr;
    bool m_back = false;
    QPushButton* m_backButton = nullptr;
    bool m_asking = false;
};

// A one-line label that cuts its text with an ellipsis instead of growing.
class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
};

} // namespace desk
