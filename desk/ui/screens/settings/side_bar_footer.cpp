/*
 * Stacks the sync card above the user row in one plain widget; both follow the same session and
 * are children of the footer, so they are destroyed with it.
 */
#include "desk/ui/screens/settings/side_bar_footer.h"

#include "desk/ui/screens/settings/sync_card.h"
#include "desk/ui/screens/settings/user_row.h"

#include <QVBoxLayout>
#include <QWidget>

namespace desk {

QWidget* sideBarFooter(Desk& desk, QWidget* parent)
{
    auto* footer = new QWidget(parent);
    footer->setObjectName(QStringLiteral("sideBarFooter"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(6);
    column->addWidget(new SyncCard(desk, footer));
    column->addWidget(new UserRow(desk, footer));
    return footer;
}

} // namespace desk
