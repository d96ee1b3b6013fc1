#pragma once

#include "desk/ui/kit/dialogs.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace desk {

class BusyButton;
class ErrorBox;

// A dialog with a title, the fields one under another, the error box and the buttons
// "إلغاء" and `saveLabel`. Save (its button or Ctrl+Enter anywhere in the dialog) runs
// `onSave` once at a time: an empty answer closes the dialog as accepted; a text, or
// the text of a thrown failure, shows in the error box and the fields keep their contents.
// While a save runs, Esc, "إلغاء" and the close box do nothing: the save's outcome is the
// answer. It belongs to the page that opened it (DeskDialog): when that page goes, it
// closes and answers no, even during a save, which then ends unseen. With input typed
// since it opened (its text fields, check boxes and choices; search boxes are queries,
// not input), Esc, "إلغاء" and the close box ask "تجاهل التغييرات؟" first.
class FormDialog : public DeskDialog
{
    Q_OBJECT
public:
    // Answers an empty text on success, or the error to show.
    using AsyncSave = std::function<QCoro::Task<QString>()>;
    using SyncSave = std::function<QString()>;

    struct Options
    {
        QString title;
        QList<QWidget*> fields;
        std::variant<AsyncSave, SyncSave> onSave;
        int width = 420;
        QString saveLabel = QStringLiteral("حفظ");
        // Ask before typed input is thrown away.
        bool confirmDiscard = true;
    };

    explicit FormDialog(Options options, QWidget* parent = nullptr);

    // Opens the dialog window-modally (no nested event loop) and deletes it when closed;
    // `done` receives whether it was saved (no when `parent` went first).
    static FormDialog* present(QWidget* parent, Options options, std::function<void(bool saved)> done = {});
    // The same, awaited: true when saved.
    static QCoro::Task<bool> ask(QWidget* parent, Options options);

    void save();
    bool busy() const { return m_busy; }
    QString error() const;
    ErrorBox* errorBox() const { return m_error; }
    BusyButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Ignored while a save runs.
    void reject() override;
    // What Esc, "إلغاء" and the close box do: reject, after asking when input was typed.
    void cancel();
    // Something in the fields differs from what they held when the dialog opened.
    bool hasUnsavedInput() const;

signals:
    void busyChanged(bool busy);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The fields' values as one text per input, in a fixed order.
    QStringList inputState() const;
    void finishSave(const QString& error);
    void setBusy(bool busy);
    void setError(const QString& error);

    Options m_options;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_fieldsBox = nullptr;
    ErrorBox* m_error = nullptr;
    BusyButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_busy = false;
    bool m_asking = false;
    std::optional<QStringList> m_opened;

    friend struct FormDialogSaveRun;
};

} // namespace desk
