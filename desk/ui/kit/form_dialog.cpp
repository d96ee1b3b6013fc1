#include "desk/ui/kit/form_dialog.h"

#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/pending.h"
#include "desk/ui/kit/search_box.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace desk {

namespace {
const QString kSaveFailed = QStringLiteral("تعذّر الحفظ، حاول مرة أخرى.");
}

struct FormDialogSaveRun
{
    // Runs the save outside the dialog's lifetime: the dialog may be closed meanwhile.
    static QCoro::Task<> run(QPointer<FormDialog> self, std::variant<FormDialog::AsyncSave, FormDialog::SyncSave> fn)
    {
        QString error;
        try {
            if (auto* async = std::get_if<FormDialog::AsyncSave>(&fn)) {
                if (*async)
                    error = co_await (*async)();
            } else if (auto* sync = std::get_if<FormDialog::SyncSave>(&fn)) {
                if (*sync)
                    error = (*sync)();
            }
        } catch (const std::exception& e) {
            error = errorText(e);
            if (error.isEmpty())
                error = kSaveFailed;
        } catch (...) {
            error = kSaveFailed;
        }
        if (self)
            self->finishSave(error);
    }
};

FormDialog::FormDialog(Options options, QWidget* parent)
    : DeskDialog(parent)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("deskFormDialog"));
    setWindowTitle(m_options.title);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 20);
    col->setSpacing(0);
    auto* title = styledLabel(m_options.title, ts(18, color::ink, std::nullopt, QFont::DemiBold), this);
    col->addWidget(title);
    col->addSpacing(16);

    auto* body = new QWidget;
    m_fieldsBox = body;
    body->setObjectName(QStringLiteral("formBody"));
    body->setStyleSheet(QStringLiteral("QWidget#formBody { background: %1; }").arg(color::white.name()));
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(2, 2, 2, 2);
    fields->setSpacing(12);
    for (QWidget* f : std::as_const(m_options.fields))
        fields->addWidget(f);
    fields->addStretch(1);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(body);
    m_scroll->setFixedWidth(m_options.width + 4);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int maxBody = screen ? int(screen->availableGeometry().height() * 0.65) : 560;
    m_scroll->setMinimumHeight(qMin(body->sizeHint().height(), maxBody));
    m_scroll->setMaximumHeight(qMax(body->sizeHint().height(), 40) + 8 > maxBody ? maxBody : QWIDGETSIZE_MAX);
    col->addWidget(m_scroll, 1);

    m_error = new ErrorBox(QString(), this);
    m_error->setFixedWidth(m_options.width + 4);
    m_error->hide();
    col->addSpacing(12);
    col->addWidget(m_error);

    col->addSpacing(20);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    m_cancel = button(QStringLiteral("إلغاء"), ButtonKind::Secondary, this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_save = new BusyButton(m_options.saveLabel, this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setMinimumWidth(96);
    row->addWidget(m_cancel);
    row->addWidget(m_save);
    col->addLayout(row);

    connect(m_save, &QPushButton::clicked, this, &FormDialog::save);
    connect(m_cancel, &QPushButton::clicked, this, &FormDialog::cancel);
    for (const auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto* sc = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        sc->setContext(Qt::WindowShortcut);
        sc->setAutoRepeat(false);
        connect(sc, &QShortcut::activated, this, &FormDialog::save);
    }
    m_save->setToolTip(QStringLiteral("Ctrl+Enter"));
}

FormDialog* FormDialog::present(QWidget* parent, Options options, std::function<void(bool)> done)
{
    auto* d = new FormDialog(std::move(options), parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->onAnswer(std::move(done));
    d->open();
    return d;
}

QCoro::Task<bool> FormDialog::ask(QWidget* parent, Options options)
{
    Pending<bool> pending;
    present(parent, std::move(options), pending.resolver());
    co_return co_await pending;
}

QString FormDialog::error() const { return m_error->isHidden() ? QString() : m_error->message(); }

void FormDialog::save()
{
    if (m_busy)
        return;
    setBusy(true);
    setError(QString());
    FormDialogSaveRun::run(QPointer<FormDialog>(this), m_options.onSave);
}

void FormDialog::reject()
{
    if (m_busy)
        return; // the save's outcome answers; closing now would report "not saved" for a save that commits
    DeskDialog::reject();
}

QStringList FormDialog::inputState() const
{
    // The inputs as they stand inside the fields' box, whatever was added to it since.
    QStringList state;
    for (const QWidget* w : m_fieldsBox->findChildren<QWidget*>()) {
        if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            // A search box holds a query, not input; an editable choice box is read as its choice.
            if (!qobject_cast<const SearchBox*>(edit) && !qobject_cast<const QComboBox*>(edit->parentWidget()))
                state << edit->text();
        } else if (const auto* text = qobject_cast<const QPlainTextEdit*>(w)) {
            state << text->toPlainText();
        } else if (const auto* box = qobject_cast<const QComboBox*>(w)) {
            state << box->currentText();
        } else if (const auto* check = qobject_cast<const QAbstractButton*>(w); check && check->isCheckable()) {
            state << (check->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
    return state;
}

bool FormDialog::hasUnsavedInput() const { return m_opened && inputState() != *m_opened; }

void FormDialog::showEvent(QShowEvent* event)
{
    DeskDialog::showEvent(event);
    // What the fields hold when the dialog first shows is what "unchanged" means.
    if (!m_opened)
        m_opened = inputState();
}

void FormDialog::cancel()
{
    if (m_busy || m_asking)
        return;
    if (!m_options.confirmDiscard || !hasUnsavedInput()) {
        reject();
        return;
    }
    m_asking = true;
    const QPointer<FormDialog> self(this);
    confirm(this, QStringLiteral("تجاهل التغييرات؟"), QStringLiteral("ما كتبته في هذه النافذة لم يُحفظ بعد، ويضيع إذا أغلقتها الآن."),
            QStringLiteral("تجاهل التغييرات"), true, [self](bool yes) {
                if (!self)
                    return;
                self->m_asking = false;
                if (yes)
                    self->reject();
            });
}

void FormDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        cancel();
        return;
    }
    DeskDialog::keyPressEvent(event);
}

void FormDialog::closeEvent(QCloseEvent* event)
{
    // The window's close box: the same as "إلغاء". A close() of the program's own closes.
    if (event->spontaneous() && (m_busy || m_asking || (m_options.confirmDiscard && hasUnsavedInput()))) {
        event->ignore();
        cancel();
        return;
    }
    DeskDialog::closeEvent(event);
}

void FormDialog::finishSave(const QString& error)
{
    setBusy(false);
    if (error.isEmpty()) {
        accept();
        return;
    }
    setError(error);
}

void FormDialog::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_save->setBusy(busy);
    m_cancel->setEnabled(!busy);
    emit busyChanged(busy);
}

void FormDialog::setError(const QString& error)
{
    m_error->setMessage(error);
    m_error->setVisible(!error.isEmpty());
}

} // namespace desk
