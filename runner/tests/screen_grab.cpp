#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

// runner_screen_grab OUT.png: the primary screen of $DISPLAY as an image.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: runner_screen_grab OUT.png\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1])))
        return 1;
    return 0;
}
