// The sidebar's sync card and user row in every sync state, each over a session of
// its own whose server address answers in the way that state needs: a refusing
// port, a server that never answers, one that refuses every request.
#include "demo_owner.h"
#include "shots.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/platform.h"
#include "desk/core/session/desk.h"
#include "desk/ui/screens/settings/side_bar_footer.h"
#include "desk/ui/theme/theme.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

namespace screens {

namespace {

using namespace desk;

Desk& signedIn(const QString& name, const QString& role)
{
    return signedInDevice({ .pharmacy = QStringLiteral("صيدلية الشفاء"), .user = name, .role = role, .deviceId = QStringLiteral("4") });
}

// Accepts connections and, when `answers` is set, refuses every request with a
// message; otherwise it never answers.
QString listening(bool answers)
{
    auto* server = new QTcpServer;
    server->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server, &QTcpServer::newConnection, server, [server, answers] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            if (!answers)
                continue;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                const QByteArray page = QStringLiteral("{\"error\":\"هذا الجهاز غير معروف لدى الخادم.\"}").toUtf8();
                socket->write("HTTP/1.1 409 Conflict\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                    + QByteArray::number(page.size()) + "\r\n\r\n" + page);
                socket->disconnectFromHost();
            });
        }
    });
    return QStringLiteral("http://127.0.0.1:%1").arg(server->serverPort());
}

// A strip of sidebar width with a caption over the footer, like the bottom of the sidebar.
QWidget* strip(QWidget* parent, const QString& caption, Desk& d)
{
    auto* box = new QWidget(parent);
    box->setFixedWidth(240);
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, color::side);
    box->setPalette(pal);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 10);
    column->setSpacing(4);
    auto* label = new QLabel(caption, box);
    label->setContentsMargins(18, 0, 18, 0);
    label->setStyleSheet(QStringLiteral("color: #A5A4A0; font-size: 11px;"));
    column->addWidget(label);
    column->addWidget(sideBarFooter(d, box));
    return box;
}

} // namespace

QList<Shot> sideBarFooterShots()
{
    return {
        { QStringLiteral("sidebar-footer-states"), QSize(520, 300),
            [] {
                auto* page = new QWidget;
                page->setLayoutDirection(Qt::RightToLeft);
                auto* grid = new QHBoxLayout(page);
                grid->setContentsMargins(12, 12, 12, 12);
                grid->setSpacing(12);
                auto* a = new QVBoxLayout;
                auto* b = new QVBoxLayout;
                grid->addLayout(a);
                grid->addLayout(b);

                Desk& idle = signedIn(QStringLiteral("منى الحلبي"), QStringLiteral("owner"));
                a->addWidget(strip(page, QStringLiteral("قبل أي مزامنة"), idle));

                Desk& syncing = signedIn(QStringLiteral("سَلمى"), QStringLiteral("manager"));
                syncAgainst(syncing, listening(false), false);
                a->addWidget(strip(page, QStringLiteral("أثناء المزامنة"), syncing));

                Desk& offline = signedIn(QStringLiteral("Khaled Haddad"), QStringLiteral("assistant"));
                syncAgainst(offline, refusingAddress());
                b->addWidget(strip(page, QStringLiteral("بدون إنترنت"), offline));

                Desk& failing = signedIn(QString(), QStringLiteral("assistant"));
                syncAgainst(failing, listening(true));
                b->addWidget(strip(page, QStringLiteral("رفض الخادم، واسم فارغ"), failing));
                a->addStretch(1);
                b->addStretch(1);
                return page;
            },
            {} },
    };
}

} // namespace screens
