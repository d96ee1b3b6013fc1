/*
 * Shows the strip that offers an update and starts the installation from its button. The
 * constructor builds the widgets once, and refresh() then copies the session's offer and progress
 * into them. The banner does not listen to the session itself: DeskShell calls refresh() when the
 * session changes. updateText() works from its arguments alone, so the wording can be had without
 * a widget.
 */
#include "desk/ui/shell/account_banner.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/util.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace desk {

AccountBanner::AccountBanner(Desk& desk, QWidget* parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setObjectName(QStringLiteral("accountBanner"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("updateStrip"));
    m_strip->setAttribute(Qt::WA_StyledBackground);
    m_strip->setStyleSheet(QStringLiteral(
        "QWidget#updateStrip { background: %1; border-bottom: 1px solid %2; }")
                               .arg(tint(color::accent, 0.08).name(), tint(color::accent, 0.22).name()));
    auto* row = new QHBoxLayout(m_strip);
    row->setContentsMargins(20, 8, 20, 8);
    row->setSpacing(10);
    auto* icon = new QLabel(m_strip);
    icon->setPixmap(iconPixmap(Icon::Update, color::accent, 18));
    icon->setFixedSize(18, 18);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    m_text = styledLabel({}, ts(14, color::ink, std::nullopt, QFont::Medium), m_strip);
    m_text->setObjectName(QStringLiteral("updateText"));
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    m_button = button(QStringLiteral("تحديث الآن"), ButtonKind::Primary, m_strip);
    m_button->setObjectName(QStringLiteral("updateNow"));
    m_button->setMinimumHeight(34);
    connect(m_button, &QPushButton::clicked, this, [this] {
        // The session reports progress and failures through its own fields.
        auto task = m_desk.installUpdate();
        Q_UNUSED(task);
    });
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    column->addWidget(m_strip);
    refresh();
}

QString AccountBanner::updateText(const QVariantMap& offer, std::optional<double> progress)
{
    // Progress takes precedence over the version text: 0.125 becomes 12.5, rounds to 13 and shows
    // as 13%.
    if (progress) {
        // Halves away from zero, whatever the floating-point rounding mode.
        const long percent = std::lround(*progress * 100.0);
        return QStringLiteral("جارٍ تنزيل التحديث %1%…").arg(percent);
    }
    QString text = QStringLiteral("نسخة جديدة ") + s(offer.value(QStringLiteral("version"))) + QStringLiteral(" جاهزة");
    const QString notes = s(offer.value(QStringLiteral("notes")));
    // Without notes the text ends after the version, with no trailing colon.
    if (!notes.isEmpty())
        text += QStringLiteral(": ") + notes;
    return text;
}

void AccountBanner::refresh()
{
    const auto& offer = m_desk.updateOffer();
    // With no offer the whole strip is hidden, so the layout gives it no height.
    if (!offer) {
        m_strip->hide();
        m_text->clear();
        return;
    }
    const auto progress = m_desk.updateProgress();
    m_text->setText(updateText(*offer, progress));
    // Once the download has a progress value the button goes, so it cannot be clicked again
    // meanwhile.
    m_button->setVisible(!progress);
    m_strip->show();
}

// isHidden() tells whether the strip itself was hidden, not whether it is on screen, so the text
// is available even before the window is shown.
QString AccountBanner::text() const { return m_strip->isHidden() ? QString() : m_text->text(); }

} // namespace desk
