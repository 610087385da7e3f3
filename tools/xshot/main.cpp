// corvint-xshot: saves what an X display shows (the whole screen, or one window given by its id) as a PNG, so tests
// can keep a picture of the real window for a person to look at.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: corvint-xshot OUTPUT.png [WINDOW-ID]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "corvint-xshot: no screen\n");
        return 1;
    }
    const WId window = argc == 3 ? static_cast<WId>(QByteArray(argv[2]).toULongLong(nullptr, 0)) : 0;
    const QPixmap picture = screen->grabWindow(window);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "corvint-xshot: couldn't save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
