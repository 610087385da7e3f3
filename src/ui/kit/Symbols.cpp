#include "ui/kit/Symbols.h"

#include "ui/kit/ThemedIcons.h"

#include <QDir>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

static void initSymbolResources()
{
    Q_INIT_RESOURCE(symbols);
}

namespace corvint::Symbols {

namespace {

// Symbols drawn for Corvint, in :/symbols/<name>.svg.
const QStringList kBundled = {
    "arrow.down",
    "arrow.down.circle",
    "arrow.right.circle.fill",
    "arrow.up",
    "checkmark.circle",
    "checkmark.circle.fill",
    "cpu",
    "doc",
    "ellipsis",
    "exclamationmark.circle.fill",
    "exclamationmark.triangle",
    "exclamationmark.triangle.fill",
    "gearshape",
    "info.circle.fill",
    "leaf",
    "leaf.fill",
    "pause.circle",
    "pause.circle.fill",
    "play.circle",
    "puzzlepiece.extension",
    "questionmark.app.dashed",
    "sparkles",
    "xmark",
    "xmark.circle",
    "xmark.octagon",
};

// Symbols taken from the icon theme: monochrome glyphs of the same meaning.
const QHash<QString, QString> kThemed = {
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"bolt", "quickopen"},
    {"chevron.down", "go-down-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"chevron.up", "go-up-symbolic"},
    {"clock.arrow.circlepath", "view-history"},
    {"dial.medium", "speedometer"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"eye.trianglebadge.exclamationmark", "visibility"},
    {"folder", "folder-symbolic"},
    {"icloud", "cloudstatus"},
    {"info.circle", "help-about-symbolic"},
    {"list.bullet", "view-list-details"},
    {"location", "mark-location-symbolic"},
    {"lock", "lock"},
    {"lock.fill", "object-locked"},
    {"macwindow", "window"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"moon.zzz.fill", "system-suspend"},
    {"network", "network-wired"},
    {"nosign", "action-unavailable-symbolic"},
    {"person.crop.circle.badge.questionmark", "user-symbolic"},
    {"photo", "photo"},
    {"play", "media-playback-start-symbolic"},
    {"power", "system-shutdown"},
    {"speaker.wave.2", "audio-volume-medium"},
    {"square.grid.2x2", "view-grid-symbolic"},
    {"stop", "media-playback-stop-symbolic"},
    {"terminal", "dialog-scripts"},
    {"trash", "user-trash-symbolic"},
    {"trash.fill", "user-trash-full-symbolic"},
    {"waveform.path.ecg", "view-media-visualization"},
    {"wifi", "network-wireless"},
    {"xmark.bin", "trash-empty"},
};

QImage blackened(QImage image)
{
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), Qt::black);
    return image;
}

} // namespace

QStringList names()
{
    QStringList all = kBundled + kThemed.keys();
    all.sort();
    return all;
}

std::optional<Source> source(const QString &name)
{
    if (kBundled.contains(name))
        return Source{{}, QStringLiteral(":/symbols/%1.svg").arg(name)};
    if (const auto it = kThemed.constFind(name); it != kThemed.constEnd())
        return Source{*it, {}};
    return std::nullopt;
}

QImage render(const QString &name, int pixels)
{
    const auto from = source(name);
    if (!from || pixels <= 0)
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!from->resource.isEmpty()) {
        static const bool loaded = (initSymbolResources(), true);
        Q_UNUSED(loaded);
        QSvgRenderer svg(from->resource);
        if (!svg.isValid())
            return {};
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter, QRectF(0, 0, pixels, pixels));
    } else {
        const QImage themed = ThemedIcons::image(from->themeIcon, pixels);
        if (themed.isNull())
            return {};
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = themed.size().scaled(pixels, pixels, Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((pixels - fitted.width()) / 2, (pixels - fitted.height()) / 2), fitted), themed);
    }
    return blackened(std::move(image));
}

void useDesktopIconTheme()
{
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
        if (dataDirs.isEmpty())
            dataDirs = QStringLiteral("/usr/local/share:/usr/share");
        for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            const QString icons = QDir::cleanPath(dir + QStringLiteral("/icons"));
            if (!paths.contains(icons) && !paths.contains(icons + QLatin1Char('/')))
                paths << icons;
        }
        QIcon::setThemeSearchPaths(paths);
        // A platform plugin without a desktop theme (offscreen, minimal) names no theme at all, and then Qt looks
        // nowhere, not even in the fallback theme.
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("breeze"));
        const QString fallback = QIcon::fallbackThemeName();
        if (fallback.isEmpty() || fallback == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("breeze"));
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace corvint::Symbols
