/*
 * Names a key; function keys count from Key_F1, so Key_F5 gives 4 + 1, "F5".
 */
#include "desk/ui/shell/nav_item.h"

#include <QKeySequence>

namespace desk {

QString keyName(Qt::Key key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return QStringLiteral("F%1").arg(int(key) - int(Qt::Key_F1) + 1);
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

} // namespace desk
