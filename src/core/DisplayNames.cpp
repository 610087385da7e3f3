#include "core/DisplayNames.h"

#include "core/FriendlyNames.h"
#include "platform/DesktopEntries.h"
#include "platform/PropertyList.h"
#include "proc/FsRoot.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <memory>
#include <mutex>

namespace corvint::DisplayNames {

namespace {

// Both caches share one lock, held only for a single lookup or store: never while a property list is read or a
// title is worked out, and never across the call from title() into bundleName().
struct Caches {
    std::mutex lock;
    QHash<QString, std::optional<QString>> bundleNames;
    QHash<QString, QString> titles;
};

Caches &caches()
{
    static Caches c;
    return c;
}

struct DesktopSource {
    std::mutex lock;
    std::shared_ptr<const DesktopEntryNames> names;
};

DesktopSource &desktopSource()
{
    static DesktopSource s;
    return s;
}

std::optional<QString> desktopEntryName(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    std::shared_ptr<const DesktopEntryNames> names;
    {
        auto &source = desktopSource();
        const std::lock_guard guard(source.lock);
        names = source.names;
    }
    if (!names)
        return std::nullopt;
    auto name = (*names)(*path);
    if (name && name->isEmpty())
        return std::nullopt;
    return name;
}

bool isBundleFolder(QStringView component)
{
    return component.endsWith(u".app") || component.endsWith(u".appex") || component.endsWith(u".xpc");
}

QString lastComponent(const QString &path)
{
    if (path == u"/")
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString parentFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString withoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot marks a hidden name, not an extension.
    return dot > 0 ? name.left(dot) : name;
}

std::optional<QVariantMap> readInfo(const QString &bundle)
{
    static const FsRoot root;
    for (const auto *suffix : {"/Contents/Info.plist", "/Info.plist"}) {
        const QByteArray file = QFile::encodeName(bundle + QLatin1String(suffix));
        if (auto dict = PropertyList::readDictionary(root, std::string_view(file.constData(), file.size())))
            return dict;
    }
    return std::nullopt;
}

std::optional<QString> readBundleName(const QString &bundle)
{
    QString candidate;
    if (const auto info = readInfo(bundle)) {
        const auto stringValue = [&](const char *key) -> std::optional<QString> {
            const auto it = info->constFind(QLatin1String(key));
            if (it == info->constEnd() || it->typeId() != QMetaType::QString)
                return std::nullopt;
            return it->toString();
        };
        if (auto display = stringValue("CFBundleDisplayName"))
            candidate = *display;
        else if (auto name = stringValue("CFBundleName"))
            candidate = *name;
    }
    if (candidate.isEmpty())
        candidate = withoutExtension(lastComponent(bundle));
    if (candidate.startsWith(u"com.") || candidate.startsWith(u"org."))
        return std::nullopt;
    return candidate;
}

bool isVersionName(const QString &name)
{
    if (name.isEmpty())
        return false;
    bool first = true;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        const bool numeric = QChar::isNumber(c);
        if (first ? !numeric : !(numeric || c == U'.'))
            return false;
        first = false;
    }
    return true;
}

} // namespace

void setDesktopEntryNames(DesktopEntryNames names)
{
    auto shared = names ? std::make_shared<const DesktopEntryNames>(std::move(names)) : nullptr;
    auto &source = desktopSource();
    const std::lock_guard guard(source.lock);
    source.names = std::move(shared);
}

DesktopEntryNames desktopEntryNames(std::function<std::shared_ptr<const DesktopEntries>()> index)
{
    return [index = std::move(index)](const QString &executablePath) -> std::optional<QString> {
        const std::shared_ptr<const DesktopEntries> entries = index ? index() : nullptr;
        if (!entries)
            return std::nullopt;
        if (auto entry = entries->byExecutable(executablePath))
            return entry->name;
        return std::nullopt;
    };
}

QString title(const ProcSample &sample)
{
    QString key;
    const QString &path = sample.path ? *sample.path : key;
    key.reserve(path.size() + 1 + sample.name.size());
    key.append(path).append(QChar(0)).append(sample.name);

    auto &c = caches();
    {
        const std::lock_guard guard(c.lock);
        if (const auto it = c.titles.constFind(key); it != c.titles.constEnd())
            return *it;
    }

    QString result;
    if (auto name = bundleName(sample.path))
        result = std::move(*name);
    else if (auto entryName = desktopEntryName(sample.path))
        result = std::move(*entryName);
    else if (auto entry = FriendlyNames::lookup(sample.name))
        result = std::move(entry->title);
    else if (auto tool = versionedToolName(sample))
        result = std::move(*tool);
    else
        result = sample.name;

    const std::lock_guard guard(c.lock);
    c.titles.insert(key, result);
    return result;
}

std::optional<QString> bundleName(const std::optional<QString> &executablePath)
{
    if (!executablePath)
        return std::nullopt;
    const auto bundle = enclosingBundle(*executablePath);
    if (!bundle)
        return std::nullopt;

    auto &c = caches();
    {
        const std::lock_guard guard(c.lock);
        if (const auto it = c.bundleNames.constFind(*bundle); it != c.bundleNames.constEnd())
            return *it;
    }
    auto name = readBundleName(*bundle);
    const std::lock_guard guard(c.lock);
    c.bundleNames.insert(*bundle, name);
    return name;
}

std::optional<QString> enclosingBundle(const QString &executablePath)
{
    const QStringList parts = executablePath.split(u'/');
    const qsizetype n = parts.size();
    if (n >= 4 && parts[n - 2] == u"MacOS" && parts[n - 3] == u"Contents" && isBundleFolder(parts[n - 4]))
        return parts.mid(0, n - 3).join(u'/');
    if (n >= 2 && isBundleFolder(parts[n - 2]))
        return parts.mid(0, n - 1).join(u'/');
    return std::nullopt;
}

std::optional<QString> outermostApp(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    const QStringList parts = path->split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (parts[i].endsWith(u".app"))
            return parts.mid(0, i + 1).join(u'/');
    }
    return std::nullopt;
}

std::optional<QString> versionedToolName(const ProcSample &sample)
{
    if (!isVersionName(sample.name) || !sample.path)
        return std::nullopt;
    QString folder = parentFolder(*sample.path);
    if (lastComponent(folder) == u"versions")
        folder = parentFolder(folder);
    QString name = lastComponent(folder);
    if (name.isEmpty() || name == u"/")
        return std::nullopt;
    return name;
}

std::optional<QString> about(const ProcSample &sample)
{
    if (auto entry = FriendlyNames::lookup(sample.name))
        return std::move(entry->about);
    return std::nullopt;
}

} // namespace corvint::DisplayNames
