/*
 * Works out a process's title by trying sources in order: the bundle's name, the desktop entry,
 * the friendly name, the version-named tool and last the process name. title() looks in its own
 * cache first, then lookUpBundle() looks in the bundle cache, and only a miss there off the main
 * thread reads a property list. On the main thread such a miss yields the folder's name, which
 * neither cache keeps, so a later call can still pick up the real one. The desktop-entry lookup
 * has a separate lock, released before the lookup is called.
 */
#include "core/DisplayNames.h"

#include "core/FriendlyNames.h"
#include "platform/DesktopEntries.h"
#include "platform/PropertyList.h"
#include "proc/OutsideFile.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace corvint::DisplayNames {

namespace {

// Both caches share one lock, held only for a single lookup or store: never while a property list is read or a
// title is worked out, and never across the call from title() into bundleName().
struct Caches {
    std::mutex lock;
    // A stored nullopt is an answer too: the bundle was examined and gives no name, so it is not
    // read again.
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
        // The copied pointer keeps the function alive if setDesktopEntryNames() replaces it while
        // the call below runs without the lock.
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
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text.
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

// The bundle's folder and its property list must be root's or the process's user's: a list that another user
// controls could be made to stall the reader or to name the process after anything.
std::optional<QVariantMap> readInfo(const QString &bundle, std::uint32_t uid)
{
    struct stat folder {};
    if (::stat(QFile::encodeName(bundle).constData(), &folder) != 0 || (folder.st_uid != 0 && folder.st_uid != uid))
        return std::nullopt;
    OutsideFile::Limits limits{kMaxInfoBytes};
    limits.ownedBy = uid;
    // The Contents layout is tried before the flat one. A list that can't be read, or doesn't
    // parse to a map, moves on to the next place.
    for (const auto *suffix : {"/Contents/Info.plist", "/Info.plist"}) {
        const std::optional<QByteArray> bytes =
            OutsideFile::read<QByteArray>(QFile::encodeName(bundle + QLatin1String(suffix)).toStdString(), limits);
        if (!bytes)
            continue;
        if (const auto value = PropertyList::fromData(*bytes); value && value->typeId() == QMetaType::QVariantMap)
            return value->toMap();
    }
    return std::nullopt;
}

// The folder's name, unless it is a reverse-domain identifier.
std::optional<QString> folderName(const QString &bundle)
{
    // "Photo.app" gives "Photo", while "com.example.tool.app" becomes "com.example.tool" and is
    // turned down.
    QString candidate = withoutExtension(lastComponent(bundle));
    if (candidate.startsWith(u"com.") || candidate.startsWith(u"org."))
        return std::nullopt;
    return candidate;
}

std::optional<QString> readBundleName(const QString &bundle, std::uint32_t uid)
{
    QString candidate;
    if (const auto info = readInfo(bundle, uid)) {
        const auto stringValue = [&](const char *key) -> std::optional<QString> {
            const auto it = info->constFind(QLatin1String(key));
            // A value of another type counts as absent, so a display name that is not a string
            // lets CFBundleName be tried.
            if (it == info->constEnd() || it->typeId() != QMetaType::QString)
                return std::nullopt;
            return it->toString();
        };
        if (auto display = stringValue("CFBundleDisplayName"))
            candidate = *display;
        else if (auto name = stringValue("CFBundleName"))
            candidate = *name;
    }
    // With no name from the list the folder's name stands in. A reverse-domain name in the list
    // gives nothing instead, which sends title() on to its other sources.
    if (candidate.isEmpty())
        return folderName(bundle);
    if (candidate.startsWith(u"com.") || candidate.startsWith(u"org."))
        return std::nullopt;
    return candidate;
}

std::atomic<std::thread::id> &mainThread()
{
    static std::atomic<std::thread::id> thread{};
    return thread;
}

bool onMainThread()
{
    const std::thread::id main = mainThread().load(std::memory_order_relaxed);
    // The default id means no main thread was set, and then no thread counts as one.
    return main != std::thread::id() && main == std::this_thread::get_id();
}

// The uid as two characters of its own: a key is made on every lookup of the main thread's grouping.
void appendUid(QString &key, std::uint32_t uid)
{
    // High half first: uid 65537 adds the characters 1 and 1 after the separator. The fixed width
    // keeps the keys of two users apart for the same bundle.
    key.append(QChar(0)).append(QChar(static_cast<char16_t>(uid >> 16))).append(QChar(static_cast<char16_t>(uid)));
}

QString bundleKey(const QString &bundle, std::uint32_t uid)
{
    QString key;
    key.reserve(bundle.size() + 3);
    key.append(bundle);
    appendUid(key, uid);
    return key;
}

template <typename Map, typename Value> void keep(Map &map, const QString &key, Value value)
{
    // The test comes before the insert, so a map already holding 4096 entries is emptied and
    // starts again with this one.
    if (static_cast<std::size_t>(map.size()) >= kMaxKept)
        map.clear();
    map.insert(key, std::move(value));
}

// The bundle's name, and whether it is the one read (false: the folder's name standing in).
std::pair<std::optional<QString>, bool> lookUpBundle(const std::optional<QString> &executablePath, std::uint32_t uid)
{
    // Having no bundle is a settled answer, hence true: title() may keep the name it finds
    // elsewhere.
    if (!executablePath)
        return {std::nullopt, true};
    const auto bundle = enclosingBundle(*executablePath);
    if (!bundle)
        return {std::nullopt, true};
    const QString key = bundleKey(*bundle, uid);
    auto &c = caches();
    {
        const std::lock_guard guard(c.lock);
        if (const auto it = c.bundleNames.constFind(key); it != c.bundleNames.constEnd())
            return {*it, true};
    }
    // Tested only after the cache, so the main thread still gets names that another thread has
    // read.
    if (onMainThread())
        return {folderName(*bundle), false};
    // Read without the lock, so a slow file holds up no other lookup. Two threads may read the
    // same new bundle at once, and the later store stands.
    auto name = readBundleName(*bundle, uid);
    const std::lock_guard guard(c.lock);
    keep(c.bundleNames, key, name);
    return {std::move(name), true};
}

// Accepts a number character followed by number characters or dots: "1.2.3" and "7" pass, "v1",
// ".5" and "1a" do not.
bool isVersionName(const QString &name)
{
    if (name.isEmpty())
        return false;
    bool first = true;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        // A surrogate pair is joined so that a digit beyond 16 bits is judged as one character.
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
    // An empty function is stored as null, which desktopEntryName() takes as no lookup installed.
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
    // With no path, the still empty key serves as the empty path, and appending it to itself below
    // adds nothing.
    const QString &path = sample.path ? *sample.path : key;
    // The 4 covers the separator after the path plus the separator and two uid characters from
    // appendUid(). The uid belongs in the key because whether a bundle's list may be read depends
    // on it.
    key.reserve(path.size() + 4 + sample.name.size());
    key.append(path).append(QChar(0)).append(sample.name);
    appendUid(key, sample.uid);

    auto &c = caches();
    {
        const std::lock_guard guard(c.lock);
        if (const auto it = c.titles.constFind(key); it != c.titles.constEnd())
            return *it;
    }

    QString result;
    auto [bundle, read] = lookUpBundle(sample.path, sample.uid);
    if (bundle)
        result = std::move(*bundle);
    else if (auto entryName = desktopEntryName(sample.path))
        result = std::move(*entryName);
    else if (auto entry = FriendlyNames::lookup(sample.name))
        result = std::move(entry->title);
    else if (auto tool = versionedToolName(sample))
        result = std::move(*tool);
    else
        result = sample.name;

    // A stand-in for a bundle not read yet gives way to the bundle's name once it is.
    if (read) {
        const std::lock_guard guard(c.lock);
        keep(c.titles, key, result);
    }
    return result;
}

void setMainThread(std::thread::id thread)
{
    mainThread().store(thread, std::memory_order_relaxed);
}

std::optional<QString> bundleName(const std::optional<QString> &executablePath, std::uint32_t uid)
{
    return lookUpBundle(executablePath, uid).first;
}

std::size_t keptBundleNames()
{
    auto &c = caches();
    const std::lock_guard guard(c.lock);
    return static_cast<std::size_t>(c.bundleNames.size());
}

std::size_t keptTitles()
{
    auto &c = caches();
    const std::lock_guard guard(c.lock);
    return static_cast<std::size_t>(c.titles.size());
}

std::optional<QString> enclosingBundle(const QString &executablePath)
{
    const QStringList parts = executablePath.split(u'/');
    const qsizetype n = parts.size();
    // "/A/Foo.app/Contents/MacOS/foo" splits into six parts, the first one empty. Part 2 is the
    // bundle, and joining the first three gives "/A/Foo.app".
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
        // Scanning from the left makes the outer bundle win: "/A/Foo.app/Contents/Bar.app/x" gives
        // "/A/Foo.app".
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
    // For "/opt/mytool/versions/1.2.3" the folder steps up from "/opt/mytool/versions" to
    // "/opt/mytool", which leaves "mytool".
    if (lastComponent(folder) == u"versions")
        folder = parentFolder(folder);
    QString name = lastComponent(folder);
    // A path without a folder gives an empty name and one directly under the root gives "/";
    // neither names a tool.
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
