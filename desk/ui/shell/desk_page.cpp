#include "desk/ui/shell/desk_page.h"

#include "desk/ui/kit/messages.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/desk_shell.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace desk {

DeskPage::DeskPage(Options options, QWidget* parent)
    : QWidget(parent)
    , m_title(options.title)
    , m_subtitle(options.subtitle)
    , m_body(options.body)
    , m_back(options.back)
{
    setObjectName(QStringLiteral("deskPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 22, 28, 22);
    outer->setSpacing(18);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    if (m_back) {
        m_backButton = new QPushButton(this);
        m_backButton->setObjectName(QStringLiteral("pageBack"));
        m_backButton->setIcon(deskIcon(Icon::Back, color::ink, 20));
        m_backButton->setIconSize(QSize(20, 20));
        m_backButton->setFixedSize(40, 40);
        // A square icon button: the theme's text padding would push the icon off centre.
        m_backButton->setStyleSheet(QStringLiteral("QPushButton#pageBack { padding: 0px; min-width: 40px; max-width: 40px; }"));
        m_backButton->setToolTip(QStringLiteral("رجوع (Esc)"));
        m_backButton->setCursor(Qt::PointingHandCursor);
        m_backButton->setFocusPolicy(Qt::NoFocus);
        connect(m_backButton, &QPushButton::clicked, this, &DeskPage::goBack);
        row->addWidget(m_backButton, 0, Qt::AlignVCenter);

        auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        esc->setContext(Qt::WidgetWithChildrenShortcut);
        connect(esc, &QShortcut::activated, this, &DeskPage::goBack);
    }

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_titleLabel = new ElidedLabel(m_title, this);
    m_titleLabel->setObjectName(QStringLiteral("pageTitle"));
    applyTextStyle(m_titleLabel, display(28));
    titles->addWidget(m_titleLabel);
    m_subtitleLabel = new ElidedLabel(m_subtitle, this);
    m_subtitleLabel->setObjectName(QStringLiteral("pageSubtitle"));
    applyTextStyle(m_subtitleLabel, ts(14, color::muted));
    m_subtitleLabel->setVisible(!m_subtitle.isEmpty());
    titles->addWidget(m_subtitleLabel);
    row->addLayout(titles, 1);
    for (QWidget* action : options.actions) {
        if (!action)
            continue;
        action->setParent(this);
        row->addWidget(action, 0, Qt::AlignVCenter);
    }
    outer->addLayout(row);

    if (!m_body)
        m_body = new QWidget(this);
    m_body->setParent(this);
    outer->addWidget(m_body, 1);
    if (m_back && m_body->focusPolicy() == Qt::NoFocus)
        m_body->setFocusPolicy(Qt::StrongFocus);
}

void DeskPage::setTitle(const QString& title)
{
    m_title = title;
    m_titleLabel->setText(title);
}

void DeskPage::setSubtitle(const QString& subtitle)
{
    m_subtitle = subtitle;
    m_subtitleLabel->setText(subtitle);
    m_subtitleLabel->setVisible(!subtitle.isEmpty());
}

void DeskPage::goBack()
{
    if (m_asking)
        return;
    if (!hasUnsavedInput()) {
        leave();
        return;
    }
    m_asking = true;
    const QPointer<DeskPage> self(this);
    confirm(this, QStringLiteral("تجاهل التغييرات؟"), QStringLiteral("ما كتبته في هذه الصفحة لم يُحفظ بعد، ويضيع إذا خرجت منها الآن."),
            QStringLiteral("تجاهل التغييرات"), true, [self](bool yes) {
                if (!self)
                    return;
                self->m_asking = false;
                if (!yes)
                    return;
                self->discardInput();
                self->leave();
            });
}

void DeskPage::leave()
{
    if (DeskShell* shell = DeskShell::find(this))
        shell->pop(this);
}

void DeskPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Esc must work at once: the body (or a field inside it) holds the focus.
    if (m_back) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !isAncestorOf(focus))
            m_body->setFocus(Qt::OtherFocusReason);
    }
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(m_text) + 2, fm.height() + 4);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(QStringLiteral("…")) + 2, fm.height() + 4);
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    const QString shown = fm.elidedText(m_text, Qt::ElideRight, width());
    // Arabic runs from the right edge, Latin from the left, inside the right-to-left layout.
    const Qt::LayoutDirection dir = dirOf(m_text);
    QTextOption option(Qt::AlignVCenter | Qt::AlignAbsolute | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
    option.setTextDirection(dir);
    option.setWrapMode(QTextOption::NoWrap);
    p.drawText(QRectF(rect()), shown, option);
}

} // namespace desk
