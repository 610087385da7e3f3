/*
 * Turns an icon name, size and scale into a file path by reading theme indexes and testing which
 * files exist. A lookup walks the chain of themes, built once from the configured theme and its
 * parents; for each theme the folders are ranked by how well they fit the size, and the first
 * existing file wins. Parsed themes, the chain and the answers, misses included, stay in the
 * object, so a theme installed or changed later may go unseen by an object already in use.
 */
#include "platform/IconTheme.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace corvint {

namespace {

// The largest index of the themes Debian ships is some 60 KB.
constexpr std::size_t kMaxIndexBytes = 1024 * 1024;
// A theme that inherits further than this is a loop or a mistake.
constexpr int kMaxDepth = 16;

const QLatin1String kHicolor("hicolor");

// Follows links, so a link to a regular file counts; a missing or unreadable path is simply false.
bool isRegularFile(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isFolder(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Splits a comma-separated value, dropping blanks: "a, ,b," gives "a" and "b".
QStringList listOf(const QString &value)
{
    QStringList items;
    for (const QString &item : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items << trimmed;
    }
    return items;
}

// The groups of an index file, each a map of its keys; the first of a repeated group or key counts.
QHash<QString, QHash<QString, QString>> groupsOf(const QByteArray &data)
{
    QHash<QString, QHash<QString, QString>> groups;
    QHash<QString, QString> *current = nullptr;
    for (const QByteArray &raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2);
            // A repeated group sets null, so its keys are skipped below. The pointer into the hash
            // stays good because groups are added only here, where it is set anew.
            current = groups.contains(name) ? nullptr : &groups[name];
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips keys before the first group and lines with no "=" or nothing before it. The split
        // is at the first "=", so a value may hold more of them.
        if (!current || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!current->contains(key))
            current->insert(key, line.mid(equals + 1).trimmed());
    }
    return groups;
}

int number(const QHash<QString, QString> &group, const char *key, int fallback)
{
    bool ok = false;
    const int value = group.value(QLatin1String(key)).toInt(&ok);
    return ok ? value : fallback;
}

// A name that stays inside the folder it is looked up in.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0));
}

const char *const kExtensions[] = {".png", ".svg", ".xpm"};

} // namespace

IconTheme::Options IconTheme::fromEnvironment(const QString &theme, const QString &fallbackTheme)
{
    Options options;
    const QString home = QDir::homePath();
    options.baseDirs << home + QStringLiteral("/.icons");
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset variable is not an absolute path either, so it takes the default as a relative one
    // does.
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = home + QStringLiteral("/.local/share");
    options.baseDirs << QDir::cleanPath(dataHome + QStringLiteral("/icons"));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir))
            continue;
        const QString icons = QDir::cleanPath(dir + QStringLiteral("/icons"));
        // A folder named twice keeps its first place, which decides its precedence.
        if (!options.baseDirs.contains(icons))
            options.baseDirs << icons;
    }
    options.unthemedDirs << QStringLiteral("/usr/share/pixmaps");
    options.theme = theme;
    options.fallbackTheme = fallbackTheme;
    return options;
}

IconTheme::IconTheme(Options options) : m_options(std::move(options))
{}

// Loads a theme on first use and keeps the result, null included, so a missing theme is not
// searched for again. The pointer stays valid as long as this object: entries are never removed,
// and the shared pointer keeps the theme in place when the hash grows.
const IconTheme::Theme *IconTheme::theme(const QString &name)
{
    if (const auto it = m_themes.constFind(name); it != m_themes.constEnd())
        return it->get();
    std::shared_ptr<Theme> found;
    if (isPlainName(name)) {
        auto theme = std::make_shared<Theme>();
        theme->name = name;
        std::optional<QByteArray> index;
        for (const QString &base : m_options.baseDirs) {
            const QString root = base + QLatin1Char('/') + name;
            if (!isFolder(root))
                continue;
            // Added even when this folder has no index, as a user's folder may only add icons to a
            // theme described elsewhere.
            theme->roots << root;
            // The first index found describes the theme; the folders of every base hold its icons.
            if (!index)
                index = RegularFile::read(root + QStringLiteral("/index.theme"), {kMaxIndexBytes});
        }
        // Without an index in one of its folders the theme counts as missing, whatever icons they
        // hold.
        if (index) {
            const auto groups = groupsOf(*index);
            const QHash<QString, QString> main = groups.value(QStringLiteral("Icon Theme"));
            theme->inherits = listOf(main.value(QStringLiteral("Inherits")));
            QStringList folders = listOf(main.value(QStringLiteral("Directories")));
            folders << listOf(main.value(QStringLiteral("ScaledDirectories")));
            folders.removeDuplicates();
            for (const QString &folder : folders) {
                const auto group = groups.constFind(folder);
                // A listed folder needs a group of its own to give its size, and a name with ".."
                // could lead out of the theme.
                if (group == groups.constEnd() || folder.contains(QLatin1String("..")))
                    continue;
                Directory dir;
                dir.path = folder;
                dir.size = number(*group, "Size", 0);
                if (dir.size <= 0)
                    continue;
                dir.scale = std::max(1, number(*group, "Scale", 1));
                // Both bounds default to the size itself, so a scalable folder without them fits
                // that one size.
                dir.minSize = number(*group, "MinSize", dir.size);
                dir.maxSize = number(*group, "MaxSize", dir.size);
                dir.threshold = number(*group, "Threshold", 2);
                const QString type = group->value(QStringLiteral("Type"));
                // A missing or unknown type is treated as a threshold.
                dir.type = type == QLatin1String("Fixed")      ? Type::fixed
                           : type == QLatin1String("Scalable") ? Type::scalable
                                                               : Type::threshold;
                theme->directories.push_back(std::move(dir));
            }
            found = std::move(theme);
        }
    }
    m_themes.insert(name, found);
    return found.get();
}

// The order of themes to search, worked out once. The fallback theme and its parents follow the
// main theme's, and a theme reached twice keeps its first place.
const std::vector<const IconTheme::Theme *> &IconTheme::chain()
{
    if (m_chain)
        return *m_chain;
    std::vector<const Theme *> order;
    QStringList seen;
    // Depth first through what each theme inherits; hicolor, which every theme inherits in the end, comes last.
    const auto visit = [&](const auto &self, const QString &name, int depth) -> void {
        // The list of seen names ends loops such as two themes that inherit each other; hicolor is
        // held back here even when it is the configured theme.
        if (depth > kMaxDepth || name == kHicolor || seen.contains(name))
            return;
        seen << name;
        const Theme *found = theme(name);
        if (!found)
            return;
        order.push_back(found);
        for (const QString &parent : found->inherits)
            self(self, parent, depth + 1);
    };
    visit(visit, m_options.theme, 0);
    visit(visit, m_options.fallbackTheme, 0);
    if (const Theme *hicolor = theme(kHicolor))
        order.push_back(hicolor);
    m_chain = std::move(order);
    return *m_chain;
}

// Whether the folder is made for this size. The scale must be equal, and a threshold folder of
// size 48 with threshold 2 takes 46 to 50.
bool IconTheme::matches(const Directory &dir, int size, int scale)
{
    if (dir.scale != scale)
        return false;
    switch (dir.type) {
    case Type::fixed:
        return dir.size == size;
    case Type::scalable:
        return dir.minSize <= size && size <= dir.maxSize;
    case Type::threshold:
        return dir.size - dir.threshold <= size && size <= dir.size + dir.threshold;
    }
    return false;
}

// How far the folder's range is from the wanted size, in real pixels, so that different scales
// compare. Size 24 at scale 2 wants 48; a fixed folder of 16 at scale 2 gives 32, a distance of
// 16.
int IconTheme::distance(const Directory &dir, int size, int scale)
{
    const int wanted = size * scale;
    int low = dir.size, high = dir.size;
    if (dir.type == Type::scalable) {
        low = dir.minSize;
        high = dir.maxSize;
    } else if (dir.type == Type::threshold) {
        low = dir.size - dir.threshold;
        high = dir.size + dir.threshold;
    }
    if (wanted < low * dir.scale)
        return low * dir.scale - wanted;
    if (wanted > high * dir.scale)
        return wanted - high * dir.scale;
    return 0;
}

std::optional<QString> IconTheme::find(const Theme &theme, const QString &name, int size, int scale) const
{
    // A folder made for the size first, then the nearest size; folders of equal standing in the index's order.
    std::vector<std::pair<int, const Directory *>> ranked;
    ranked.reserve(theme.directories.size());
    // A match ranks -1, ahead of a distance of 0: a fixed folder of 48 at scale 1 has the right
    // pixels for 24 at scale 2 but is not made for it.
    for (const Directory &dir : theme.directories)
        ranked.emplace_back(matches(dir, size, scale) ? -1 : distance(dir, size, scale), &dir);
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[rank, dir] : ranked) {
        // The best folder is tried in each of the theme's roots before the next folder, so a
        // better size in a later root beats a worse one in an earlier root. Within one place png
        // comes before svg and xpm.
        for (const QString &root : theme.roots) {
            const QString stem = root + QLatin1Char('/') + dir->path + QLatin1Char('/') + name;
            for (const char *extension : kExtensions) {
                QString file = stem + QLatin1String(extension);
                if (isRegularFile(file))
                    return file;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> IconTheme::findUnthemed(const QString &name) const
{
    for (const QString &dir : m_options.unthemedDirs) {
        for (const char *extension : kExtensions) {
            QString file = dir + QLatin1Char('/') + name + QLatin1String(extension);
            if (isRegularFile(file))
                return file;
        }
    }
    return std::nullopt;
}

std::optional<QString> IconTheme::lookup(const QString &name, int size, int scale)
{
    if (!isPlainName(name) || size <= 0 || scale <= 0)
        return std::nullopt;
    // The name is in the key as asked for, so an answer found through a shorter name is kept under
    // the full one.
    const QString key = name + QLatin1Char('\n') + QString::number(size) + QLatin1Char('@') + QString::number(scale);
    if (const auto it = m_answers.constFind(key); it != m_answers.constEnd())
        return *it;
    std::optional<QString> found;
    // A name the themes lack stands for its more general one, each dash-separated part off the end in turn:
    // "user-symbolic" for "user".
    for (QString general = name; !found && !general.isEmpty();) {
        // The whole chain is tried for one form before the name is cut: "a-b" in hicolor wins over
        // "a" in the main theme.
        for (const Theme *theme : chain()) {
            if ((found = find(*theme, general, size, scale)))
                break;
        }
        const qsizetype dash = general.lastIndexOf(QLatin1Char('-'));
        // A dash at the very start ends the search, as nothing would be left before it.
        general = dash > 0 ? general.left(dash) : QString();
    }
    // Only the full name is tried here, not its shorter forms.
    if (!found)
        found = findUnthemed(name);
    // When full, the answers are dropped together and worked out again as they are asked for.
    if (static_cast<std::size_t>(m_answers.size()) >= kMaxKept)
        m_answers.clear();
    m_answers.insert(key, found);
    return found;
}

} // namespace corvint
