#include "pharmacy/ui/module/root_screen.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace pharmacy {

namespace {

// Stands in until the pharmacy's application root is built.
QWidget* placeholderScreen()
{
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("placeholderScreen"));
    screen->setAutoFillBackground(true);
    QPalette palette = screen->palette();
    palette.setColor(QPalette::Window, QColor(0xF7, 0xF7, 0xF5));
    screen->setPalette(palette);

    auto* layout = new QVBoxLayout(screen);
    layout->addStretch(1);
    auto* title = new QLabel(QStringLiteral("فيلمورا للصيدليات"), screen);
    QFont font = title->font();
    font.setPixelSize(40);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Velmora Pharmacy"), screen);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(QStringLiteral("color: #73726C;"));
    layout->addWidget(subtitle);
    layout->addStretch(1);
    return screen;
}

} // namespace

QWidget* createRootScreen(desk::Desk& session)
{
    Q_UNUSED(session);
    return placeholderScreen();
}

} // namespace pharmacy
