// corvint-icon <folder>: draws the application icon into icon_<N>.png and icon.svg at build time; fails when a file
// is missing afterwards, so the build stops rather than installing no icon.
#include "ui/devtools/IconRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvint-icon <folder>\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    corvint::IconRenderer::write(folder);
    corvint::IconRenderer::writeSvg(QDir(folder).filePath(QStringLiteral("icon.svg")));
    QStringList files{QStringLiteral("icon.svg")};
    for (const int side : corvint::IconRenderer::sizes)
        files << QStringLiteral("icon_%1.png").arg(side);
    int status = 0;
    for (const QString &file : files) {
        const QFileInfo info(QDir(folder).filePath(file));
        if (!info.isFile() || info.size() == 0) {
            std::fprintf(stderr, "corvint-icon: %s was not written\n", qPrintable(info.filePath()));
            status = 1;
        }
    }
    return status;
}
