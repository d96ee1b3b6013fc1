/*
 * Shows a button that opens a sales chat for the chosen server. A click runs open(), which marks
 * the widget busy and starts the coroutine run(); that asks the session for the address and hands
 * the result to finish(), which clears the busy state, opens the address and emits opened().
 * m_busy spans the whole lookup, so only one runs at a time.
 */
#include "desk/ui/screens/setup/sales_whatsapp.h"

#include "desk/core/platform/platform.h"
#include "desk/core/session/desk.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/states.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/theme.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace desk {

namespace {

const QString kButtonText = QStringLiteral("تواصل مع المبيعات على واتساب");

} // namespace

const QString SalesWhatsApp::kMessage = QStringLiteral("مرحباً، أريد الاشتراك في فيلمورا للصيدليات. ");

SalesWhatsApp::SalesWhatsApp(Desk& desk, const QString& server, QWidget* parent)
    : QWidget(parent)
    , m_desk(desk)
    , m_server(server)
{
    setObjectName(QStringLiteral("salesWhatsApp"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* ask = styledLabel(QStringLiteral("ليس لديك حساب؟"), ts(13, color::muted), this);
    ask->setAlignment(Qt::AlignCenter);
    col->addWidget(ask);

    // Icon and text centred together; the labels let clicks through to the button.
    m_button = desk::button(QString(), ButtonKind::Secondary, this);
    m_button->setObjectName(QStringLiteral("salesWhatsAppButton"));
    // The button's own text is empty, as the words sit in a child label, so it needs an explicit
    // name for screen readers.
    m_button->setAccessibleName(kButtonText);
    m_button->setMinimumHeight(42);
    const QColor green = color::whatsapp;
    // The arguments fill %1 to %6 in order: base, hover, pressed and focus-border green, white for
    // the text, and the pale green of the disabled state.
    m_button->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: %5; border: 1px solid %1; border-radius: 8px; }"
        "QPushButton:hover { background: %2; border-color: %2; }"
        "QPushButton:pressed { background: %3; }"
        "QPushButton:focus { border: 1px solid %4; }"
        "QPushButton:disabled { background: %6; border-color: %6; color: %5; }"
        "QLabel { color: %5; background: transparent; }")
                                .arg(green.name(), green.darker(115).name(), green.darker(135).name(), green.darker(195).name(),
                                     color::white.name(), tint(green, 0.55).name()));
    // Icon and text share one parent so that setBusy() can swap both for the spinner in one step.
    m_content = new QWidget(m_button);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addStretch(1);
    auto* icon = new QLabel(m_content);
    icon->setPixmap(iconPixmap(Icon::Chat, color::white, 18));
    row->addWidget(icon);
    m_label = styledLabel(kButtonText, ts(14, color::white, std::nullopt, QFont::DemiBold), m_content);
    row->addWidget(m_label);
    row->addStretch(1);
    auto* buttonLay = new QHBoxLayout(m_button);
    buttonLay->setContentsMargins(0, 0, 0, 0);
    buttonLay->addWidget(m_content);
    col->addWidget(m_button);

    // The spinner belongs to no layout; setBusy() places it by hand.
    m_spinner = new Spinner(18, color::white, m_button);
    m_spinner->hide();
    connect(m_button, &QPushButton::clicked, this, &SalesWhatsApp::open);
}

void SalesWhatsApp::open()
{
    // open() is public, so the disabled button alone would not stop a second lookup.
    if (m_busy)
        return;
    setBusy(true);
    // The server is copied into the coroutine: a setServer() during the lookup only affects the
    // next click.
    run(QPointer<SalesWhatsApp>(this), QPointer<Desk>(&m_desk), m_server);
}

// Static, with guarded pointers, because the widget or the session may be destroyed while the
// lookup is suspended. Without a session the address stays empty and finish() opens nothing.
QCoro::Task<> SalesWhatsApp::run(QPointer<SalesWhatsApp> self, QPointer<Desk> desk, QString server)
{
    QString url;
    if (desk) {
        try {
            url = co_await desk->salesWhatsApp(server, kMessage);
        } catch (...) {
            // A failed lookup is not shown to the user; the chat opens with the built-in number
            // instead.
            url = Desk::salesChatAddress(Desk::defaultSalesNumber(), kMessage);
        }
    }
    if (self)
        self->finish(url);
}

void SalesWhatsApp::finish(const QString& url)
{
    // Done before the early return, so the button comes back even when there is no address.
    setBusy(false);
    if (url.isEmpty())
        return;
    PlatformServices* platform = m_desk.platform();
    // The platform's own openUrl is used when it is set, otherwise Qt's desktop service.
    const bool shown = platform && platform->openUrl ? platform->openUrl(url)
                                                     : QDesktopServices::openUrl(QUrl(url));
    if (!shown)
        toast(this, QStringLiteral("تعذّر فتح واتساب على هذا الجهاز."), true);
    emit opened(url);
}

void SalesWhatsApp::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setEnabled(!busy);
    m_content->setVisible(!busy);
    if (busy) {
        // Worked out at each start because the button's width can change. An 18 by 18 spinner in a
        // 300 by 42 button goes to 141, 12.
        m_spinner->move((m_button->width() - m_spinner->width()) / 2, (m_button->height() - m_spinner->height()) / 2);
        m_spinner->show();
    } else {
        m_spinner->hide();
    }
}

} // namespace desk
