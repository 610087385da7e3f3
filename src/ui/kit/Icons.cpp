/*
 * Turns symbol names, file paths and app ids into pixmaps and icons, looking in a function-local
 * static map before drawing. Glyphs come from Symbols::render() and get their colour in tint();
 * file and entry icons are found through ThemedIcons or an image file and drawn by renderLarge().
 * A symbol, path or app that yields no image is not stored, so the next call tries again. The
 * lookups behind forApp() and large() are replaceable functions held in statics, which the setters
 * assign through the returned references.
 */
#include "ui/kit/Icons.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/ThemedIcons.h"

#include "core/DisplayNames.h"
#include "platform/DesktopEntries.h"
#include "platform/DesktopEntryFile.h"
#include "proc/OutsideFile.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QMimeDatabase>
#include <QPainter>
#include <QPalette>

#include <charconv>
#include <cmath>
#include <limits>

namespace corvint::Icons {

namespace {

// Black glyphs under symbolKey(); the coloured symbol() overload starts from these.
QHash<QString, QPixmap> &symbols()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

// Holds two kinds of key: "name|size|weight|#aarrggbb" from the coloured symbol(), and
// "icon|name|side|scale|rgba" from SymbolIconEngine, whose prefix keeps them apart.
QHash<QString, QPixmap> &tintedSymbols()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

QHash<QString, QPixmap> &largeCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

QHash<QString, QPixmap> &appCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

std::optional<QString> installedEntryIcon(const QString &bundleID)
{
    const auto entry = DesktopEntries::shared()->byID(bundleID);
    if (!entry)
        return std::nullopt;
    return entry->icon;
}

AppEntries &appEntries()
{
    static AppEntries lookup = installedEntryIcon;
    return lookup;
}

// The icon drawn into a 96 x 96 bitmap shown at 48 x 48; null when the bitmap can't be made.
QPixmap renderLarge(const QIcon &icon)
{
    QImage bitmap(96, 96, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return {};
    // A new QImage starts with undefined contents, so without this fill the transparent parts of
    // the icon would show leftover memory.
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    icon.paint(&painter, QRect(0, 0, 96, 96));
    painter.end();
    // Set only after painting: with a ratio of 2 in place earlier, the 96 x 96 rectangle would
    // mean 192 x 192 pixels and only the icon's top left quarter would land in the bitmap.
    bitmap.setDevicePixelRatio(2.0);
    return QPixmap::fromImage(std::move(bitmap));
}

// An image file an entry names, read as an outside file and drawn at the size icons are shown; null when it is
// refused or no image.
QIcon iconOfFile(const QString &path)
{
    QImage image = ThemedIcons::imageOfFile(path, 96);
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(std::move(image)));
}

// An entry's Icon: an absolute file, else a theme name (some entries add the file's extension to it).
QIcon iconOfEntry(const QString &icon)
{
    if (icon.isEmpty())
        return {};
    if (QFileInfo(icon).isAbsolute())
        return iconOfFile(icon);
    QIcon themed = ThemedIcons::icon(icon);
    // The whole name goes first, so a theme icon whose name really ends in an extension still
    // wins; only then is "App.PNG" looked up as "App".
    if (themed.isNull()) {
        for (const QLatin1String extension :
             {QLatin1String(".png"), QLatin1String(".svg"), QLatin1String(".svgz"), QLatin1String(".xpm")}) {
            if (icon.endsWith(extension, Qt::CaseInsensitive)) {
                themed = ThemedIcons::icon(icon.chopped(extension.size()));
                break;
            }
        }
    }
    return themed;
}

// The file's type by its name and, where the name doesn't tell, by its first bytes read as an outside file: Qt's
// own sniffing opens the file by name, and a pipe swapped in would hold the window.
QMimeType mimeTypeOf(const QFileInfo &info)
{
    static const QMimeDatabase mimes;
    const QString path = info.absoluteFilePath();
    // MatchExtension judges by the name alone and does not open the file.
    QMimeType type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isDefault() || !info.isFile())
        return type;
    OutsideFile file(QFile::encodeName(path).toStdString(), {std::numeric_limits<std::size_t>::max() / 2});
    QByteArray start(4096, Qt::Uninitialized);
    const long got = file.read(start.data(), static_cast<std::size_t>(start.size()));
    // An empty file or a failed read keeps the default type found by name.
    if (got <= 0)
        return type;
    // The buffer was made uninitialized, so the bytes past what was read must go before the
    // content is examined.
    start.truncate(got);
    return mimes.mimeTypeForFileNameAndData(path, start);
}

WorkspaceIcons &workspace()
{
    static WorkspaceIcons provider = workspaceIcon;
    return provider;
}

// The shortest text that reads back as the same number, with ".0" on whole numbers.
QString decimal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    // 13 comes out of to_chars as "13" and becomes "13.0"; 12.5 has its point and 1e+30 its
    // exponent, so they stay, as do infinities and NaN.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

qreal screenScale()
{
    // Without an application object there is no screen to ask, so the scale is 1.
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QPixmap tint(const QPixmap &glyph, const QColor &color)
{
    QImage image = glyph.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps the glyph's alpha and takes the colour from the fill: a half-covered edge
    // pixel gets the colour at half strength, and a translucent colour thins the whole glyph.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    QPixmap result = QPixmap::fromImage(std::move(image));
    result.setDevicePixelRatio(glyph.devicePixelRatio());
    return result;
}

// Stores only the name and reads the palette at each draw, so one icon follows a change of colours
// without being made again.
class SymbolIconEngine : public QIconEngine {
public:
    explicit SymbolIconEngine(QString name) : m_name(std::move(name)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The target's ratio decides the pixel size: a 16-unit glyph is rendered at 32 pixels on a
        // device of ratio 2.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pixmap = scaledPixmap(rect.size(), mode, state, scale);
        const QSizeF logical = pixmap.deviceIndependentSize();
        // Centres the square glyph: in a 24 x 16 rectangle a 16-unit glyph starts 4 units from the
        // left.
        painter->drawPixmap(
            QPointF(rect.x() + (rect.width() - logical.width()) / 2, rect.y() + (rect.height() - logical.height()) / 2),
            pixmap);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int side = qMin(size.width(), size.height());
        const QPalette palette = QGuiApplication::palette();
        QColor color = palette.color(QPalette::Active, QPalette::WindowText);
        if (mode == QIcon::Disabled)
            color = palette.color(QPalette::Disabled, QPalette::WindowText);
        else if (mode == QIcon::Selected)
            color = palette.color(QPalette::Active, QPalette::HighlightedText);
        // The colour is part of the key, so a changed palette leads to a new entry instead of a
        // glyph in the old colour.
        const QString key = QStringLiteral("icon|%1|%2|%3|%4").arg(m_name).arg(side).arg(scale).arg(color.rgba());
        auto &cache = tintedSymbols();
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
        const QImage glyph = Symbols::render(m_name, qRound(side * scale));
        if (glyph.isNull())
            return {};
        QPixmap result = tint(QPixmap::fromImage(glyph), color);
        result.setDevicePixelRatio(scale);
        cache.insert(key, result);
        return result;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return {side, side};
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_name); }
    QString key() const override { return QStringLiteral("corvint.symbol"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return !Symbols::source(m_name); }

private:
    QString m_name;
};

} // namespace

QPixmap executable()
{
    // Made on the first call; the theme and screen scale of that moment hold for the rest of the
    // run.
    static const QPixmap icon =
        ThemedIcons::icon(QStringLiteral("application-x-executable")).pixmap(QSize(16, 16), screenScale());
    return icon;
}

QString symbolKey(const QString &name, qreal size, QFont::Weight weight)
{
    // Size 13 at QFont::Normal gives "name|13.0|400.0".
    return name + QLatin1Char('|') + decimal(size) + QLatin1Char('|') + decimal(static_cast<double>(weight));
}

int symbolSide(qreal size)
{
    // Size 13 gives 15.6, rounded to 16; the lower bound of 1 keeps tiny or zero sizes from asking
    // for an empty image.
    return qMax(1, qRound(size * 1.2));
}

bool isSymbolCached(const QString &key)
{
    return symbols().contains(key);
}

QPixmap symbol(const QString &name, qreal size, QFont::Weight weight)
{
    const QString key = symbolKey(name, size, weight);
    auto &cache = symbols();
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const qreal scale = screenScale();
    // Rendered in device pixels: size 13 has a side of 16, so 32 pixels at scale 2, and the ratio
    // set below brings it back to 16 logical ones.
    const QImage glyph = Symbols::render(name, qRound(symbolSide(size) * scale));
    if (glyph.isNull()) {
        cache.remove(key);
        return {};
    }
    QPixmap pixmap = QPixmap::fromImage(glyph);
    pixmap.setDevicePixelRatio(scale);
    cache.insert(key, pixmap);
    return pixmap;
}

QPixmap symbol(const QString &name, qreal size, QFont::Weight weight, const QColor &color)
{
    // HexArgb includes the alpha, so a translucent and an opaque form of one colour get separate
    // entries.
    const QString key = symbolKey(name, size, weight) + QLatin1Char('|') + color.name(QColor::HexArgb);
    auto &cache = tintedSymbols();
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // Goes through the black glyph's cache, so one rendering serves every colour of the symbol.
    const QPixmap glyph = symbol(name, size, weight);
    if (glyph.isNull())
        return {};
    QPixmap tinted = tint(glyph, color);
    cache.insert(key, tinted);
    return tinted;
}

QIcon symbolIcon(const QString &name)
{
    if (!Symbols::source(name))
        return {};
    // QIcon takes ownership of the engine.
    return QIcon(new SymbolIconEngine(name));
}

QPixmap large(const QString &path)
{
    if (path.isEmpty())
        return {};
    auto &cache = largeCache();
    if (const auto it = cache.constFind(path); it != cache.constEnd())
        return *it;
    // An empty provider gives a null icon, and so a null pixmap.
    const QIcon icon = workspace() ? workspace()(path) : QIcon();
    if (icon.isNull())
        return {};
    const QPixmap image = renderLarge(icon);
    // Reached when the bitmap could not be made; the icon's own pixmap is returned but not kept,
    // so a later call tries the bitmap again.
    if (image.isNull())
        return icon.pixmap(QSize(48, 48), 2.0);
    cache.insert(path, image);
    return image;
}

bool isLargeCached(const QString &path)
{
    return largeCache().contains(path);
}

std::optional<QPixmap> forApp(const AppInfo &app)
{
    if (!app.bundleID || app.bundleID->isEmpty())
        return std::nullopt;
    const QString &id = *app.bundleID;
    auto &cache = appCache();
    if (const auto it = cache.constFind(id); it != cache.constEnd())
        return *it;
    // Two steps, id to Icon name and name to image; while either fails nothing is kept, and each
    // call asks the lookup again.
    const std::optional<QString> name = appEntries() ? appEntries()(id) : std::nullopt;
    if (!name)
        return std::nullopt;
    const QPixmap image = entryIcon(*name);
    if (image.isNull())
        return std::nullopt;
    cache.insert(id, image);
    return image;
}

QPixmap entryIcon(const QString &name)
{
    const QIcon icon = iconOfEntry(name);
    if (icon.isNull())
        return {};
    const QPixmap image = renderLarge(icon);
    return image.isNull() ? icon.pixmap(QSize(48, 48), 2.0) : image;
}

void setAppEntries(AppEntries lookup)
{
    appEntries() = lookup ? std::move(lookup) : AppEntries(installedEntryIcon);
    // The kept images were found through the previous lookup and would otherwise go on answering
    // for their ids.
    appCache().clear();
}

bool isAppIconCached(const QString &bundleID)
{
    return appCache().contains(bundleID);
}

void setWorkspaceIcons(WorkspaceIcons provider)
{
    workspace() = std::move(provider);
}

QIcon fileTypeIcon(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return ThemedIcons::icon(QStringLiteral("folder"));
    // Comes before the type lookup, so an executable script shows as a program, not as a script;
    // when the theme has no program icon, the type decides after all.
    if (info.isFile() && info.isExecutable()) {
        const QIcon program = ThemedIcons::icon(QStringLiteral("application-x-executable"));
        if (!program.isNull())
            return program;
    }
    const QMimeType type = mimeTypeOf(info);
    // From the exact to the general: text/plain tries "text-plain", then "text-x-generic", then
    // "unknown". The result is still null when the theme has none of them.
    QIcon icon = ThemedIcons::icon(type.iconName());
    if (icon.isNull())
        icon = ThemedIcons::icon(type.genericIconName());
    if (icon.isNull())
        icon = ThemedIcons::icon(QStringLiteral("unknown"));
    return icon;
}

QIcon workspaceIcon(const QString &path)
{
    if (path.endsWith(QLatin1String(".desktop"))) {
        // An entry without an Icon, or with one that can't be found, falls through to the
        // file-type icon below.
        if (const std::optional<QString> icon = DesktopEntryFile::iconOfFile(path)) {
            const QIcon named = iconOfEntry(*icon);
            if (!named.isNull())
                return named;
        }
    }
    return fileTypeIcon(path);
}

std::optional<QPixmap> forProcess(const ProcSample &sample)
{
    // A sample without a path is asked about as an empty string; the outermost app is tried only
    // when no enclosing bundle is found.
    auto bundle = DisplayNames::enclosingBundle(sample.path.value_or(QString()));
    if (!bundle)
        bundle = DisplayNames::outermostApp(sample.path);
    if (!bundle)
        return std::nullopt;
    const QPixmap icon = large(*bundle);
    return icon.isNull() ? executable() : icon;
}

} // namespace corvint::Icons
