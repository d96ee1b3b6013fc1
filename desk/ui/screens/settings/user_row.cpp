/*
 * Builds the sidebar row of the signed-in user and keeps it in step with the session. The
 * constructor creates the labels and the avatar empty, connects Desk::changed to refresh() and
 * then calls refresh() itself, so the first fill and later updates take the same path. Control
 * goes the other way through the lock button, which calls Desk::lock(). The row keeps a reference
 * to the session and copies no user data beyond its widgets' texts, so the session must outlive
 * it.
 */
#include "desk/ui/screens/settings/user_row.h"

#include "desk/core/session/desk.h"
#include "desk/ui/kit/avatar.h"
#include "desk/ui/kit/buttons.h"
#include "desk/ui/kit/text.h"
#include "desk/ui/shell/desk_page.h"
#include "desk/ui/theme/icons.h"
#include "desk/ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace desk {

QString UserRow::avatarFor(const QString& name)
{
    return initialOf(name, QStringLiteral("؟"));
}

UserRow::UserRow(Desk& desk, QWidget* parent)
    : QWidget(parent)
    , m_desk(desk)
{
    setObjectName(QStringLiteral("_UserRow"));
    auto* row = new QHBoxLayout(this);
    // The top margin leaves room for the rule painted above the row.
    row->setContentsMargins(18, 11, 12, 2);
    row->setSpacing(10);

    m_avatar = new Avatar({ .size = 32, .textSize = 14 }, this);
    m_avatar->setObjectName(QStringLiteral("userAvatar"));
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    m_name = new ElidedLabel({}, this);
    m_name->setObjectName(QStringLiteral("userName"));
    applyTextStyle(m_name, ts(13.5, color::ink, std::nullopt, QFont::DemiBold));
    texts->addWidget(m_name);
    m_role = new ElidedLabel({}, this);
    m_role->setObjectName(QStringLiteral("userRole"));
    applyTextStyle(m_role, ts(12, color::muted));
    texts->addWidget(m_role);
    // The stretch gives the texts all the spare width: a long name is shortened there and the lock
    // button keeps its place at the end of the row.
    row->addLayout(texts, 1);

    // The button has only an icon, so this text serves as both its tooltip and its name for screen
    // readers.
    const QString hint = QStringLiteral("قفل البرنامج (تبديل المستخدم)");
    m_lock = button(QString(), ButtonKind::Ghost, this);
    m_lock->setObjectName(QStringLiteral("lockButton"));
    m_lock->setIcon(deskIcon(Icon::Lock, color::muted, 18));
    m_lock->setIconSize(QSize(18, 18));
    m_lock->setFixedSize(34, 34);
    m_lock->setToolTip(hint);
    m_lock->setAccessibleName(hint);
    // The rules select by the object name set above, so renaming the button means changing them
    // too.
    m_lock->setStyleSheet(QStringLiteral(
        "QPushButton#lockButton { padding: 0px; min-width: 34px; max-width: 34px; border: none; border-radius: 6px; background: transparent; }"
        "QPushButton#lockButton:hover, QPushButton#lockButton:focus { background: %1; }").arg(color::selected.name()));
    // The root replaces the shell (and this row) later, through deleteLater, so a direct call is safe.
    connect(m_lock, &QPushButton::clicked, this, [this] { m_desk.lock(); });
    row->addWidget(m_lock, 0, Qt::AlignVCenter);

    connect(&m_desk, &Desk::changed, this, &UserRow::refresh);
    refresh();
}

void UserRow::refresh()
{
    const QString name = m_desk.userName();
    m_avatar->setName(name);
    m_name->setText(name);
    // The label may cut a long name; the tooltip keeps it readable in full.
    m_name->setToolTip(name);
    m_role->setText(m_desk.roleLabel());
}

QString UserRow::avatarText() const { return m_avatar->initial(); }
QString UserRow::nameText() const { return m_name->text(); }
QString UserRow::roleText() const { return m_role->text(); }

// The rule takes only the first pixel line of the 11-pixel top margin, so it never runs under the
// labels.
void UserRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The thin rule that sets the user apart from the sections above.
    p.fillRect(QRect(0, 0, width(), 1), color::line);
}

} // namespace desk
