/*
 * Finds the newest database file, decodes its keyed archive into records and answers questions
 * about them. load picks the file with newestDatabase, reads its bytes and hands them to parse,
 * which maps users to records through storage and itemRecord, then flattens the wanted users into
 * one BackgroundItemsSnapshot. The snapshot's methods only search that vector and return copies,
 * so its order decides which of several matches is found first. Failure to find, read or decode a
 * database gives nothing, whereas a decoded one without matching users gives an empty snapshot.
 */
#include "core/BackgroundItemsDB.h"

#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

#include <QUrl>

#include <algorithm>

namespace corvint {

namespace {

using ItemType = BackgroundItemRecord::ItemType;

// parse appends the records of these two after the current user's, in this order, whichever user
// is asked for.
const QString kFixedIdentifiers[] = {QStringLiteral("FFFFEEEE-DDDD-CCCC-BBBB-AAAAFFFFFFFE"),
                                     QStringLiteral("FFFFEEEE-DDDD-CCCC-BBBB-AAAA00000000")};

std::optional<QString> text(const KeyedArchive &archive, quint64 record, const QString &key)
{
    // A member that is absent and one that is not a string look the same to the caller: no text.
    const auto ref = archive.memberRef(record, key);
    return ref ? archive.string(*ref) : std::nullopt;
}

quint64 bits(const KeyedArchive &archive, quint64 record, const QString &key)
{
    const auto value = archive.member(record, key);
    // A missing or non-integer member reads as 0, that is, no bits set, so the record is kept but
    // matches none of the type masks.
    if (!value || value->typeId() != QMetaType::LongLong)
        return 0;
    return quint64(value->toLongLong());
}

QString urlPath(const QString &text)
{
    const QUrl url(text);
    QString path = url.isValid() ? url.path(QUrl::FullyDecoded) : text;
    // Trailing slashes go so that paths compare equal; the size test keeps the root "/" from
    // becoming empty.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// An "ItemRecord" object; nothing when it has no identifier.
std::optional<BackgroundItemRecord> itemRecord(const KeyedArchive &archive, quint64 ref)
{
    BackgroundItemRecord r;
    const auto identifier = text(archive, ref, QStringLiteral("identifier"));
    if (!identifier)
        return std::nullopt;
    r.identifier = *identifier;
    r.type = bits(archive, ref, QStringLiteral("type"));
    r.disposition = bits(archive, ref, QStringLiteral("disposition"));
    r.name = text(archive, ref, QStringLiteral("name"));
    r.developerName = text(archive, ref, QStringLiteral("developerName"));
    r.bundleIdentifier = text(archive, ref, QStringLiteral("bundleIdentifier"));
    r.executablePath = text(archive, ref, QStringLiteral("executablePath"));
    r.container = text(archive, ref, QStringLiteral("container"));
    r.teamIdentifier = text(archive, ref, QStringLiteral("teamIdentifier"));
    if (const auto urlRef = archive.memberRef(ref, QStringLiteral("url"))) {
        if (const auto url = archive.url(*urlRef)) {
            // A URL with a base stores only its relative part here; the base is not joined on, and
            // the flag tells users of path so.
            r.pathIsRelative = url->hasBase;
            const QString path = url->relative ? urlPath(*url->relative) : QString();
            if (!path.isEmpty())
                r.path = path;
        }
    }
    if (const auto idsRef = archive.memberRef(ref, QStringLiteral("associatedBundleIdentifiers"))) {
        if (const auto elements = archive.array(*idsRef)) {
            QStringList ids;
            // All or nothing: one element that is not a string leaves the list empty, so a partial
            // list is never taken for the full one.
            bool allText = true;
            for (const quint64 e : *elements) {
                const auto s = archive.string(e);
                if (!s) {
                    allText = false;
                    break;
                }
                ids << *s;
            }
            if (allText)
                r.associatedBundleIdentifiers = ids;
        }
    }
    return r;
}

// The "Storage" object: user identifier -> that user's records. Nothing when it is not one.
std::optional<QHash<QString, std::vector<BackgroundItemRecord>>> storage(const KeyedArchive &archive, quint64 ref)
{
    if (archive.className(ref) != u"Storage")
        return std::nullopt;
    const auto mapRef = archive.memberRef(ref, QStringLiteral("itemsByUserIdentifier"));
    const auto pairs = mapRef ? archive.dictionary(*mapRef) : std::nullopt;
    if (!pairs)
        return std::nullopt;
    QHash<QString, std::vector<BackgroundItemRecord>> byUser;
    for (const auto &[keyRef, valueRef] : *pairs) {
        const auto user = archive.string(keyRef);
        const auto elements = archive.array(valueRef);
        // A malformed user entry rejects the whole object, unlike a bad record below, which is
        // merely left out.
        if (!user || !elements)
            return std::nullopt;
        std::vector<BackgroundItemRecord> records;
        for (const quint64 e : *elements) {
            if (archive.className(e) != u"ItemRecord")
                continue;
            if (auto r = itemRecord(archive, e))
                records.push_back(std::move(*r));
        }
        byUser.insert(*user, std::move(records));
    }
    return byUser;
}

} // namespace

// Goes through all records for the exact kind before trying any job kind. With daemon true, the
// masks are 16, then 28: an agent with the same label is returned only if no daemon has it, even
// when the agent comes first in the vector.
std::optional<BackgroundItemRecord> BackgroundItemsSnapshot::job(const QString &label, bool daemon) const
{
    const quint64 wanted = daemon ? ItemType::daemon : ItemType::agent;
    for (const quint64 mask : {wanted, ItemType::jobs}) {
        for (const BackgroundItemRecord &r : records) {
            if ((r.type & mask) && r.label() == label)
                return r;
        }
    }
    return std::nullopt;
}

std::optional<BackgroundItemRecord> BackgroundItemsSnapshot::record(const QString &identifier) const
{
    const auto it = std::find_if(records.begin(), records.end(),
                                 [&](const BackgroundItemRecord &r) { return r.identifier == identifier; });
    if (it == records.end())
        return std::nullopt;
    return *it;
}

std::optional<QString> BackgroundItemsSnapshot::containerAppPath(const BackgroundItemRecord &of) const
{
    if (!of.container)
        return std::nullopt;
    const auto container = record(*of.container);
    // The container field holds the identifier of another record, which counts only if that record
    // is an app with an absolute path. The result can still be empty, when the app record has no
    // path.
    if (!container || !(container->type & ItemType::app) || container->pathIsRelative)
        return std::nullopt;
    return container->path;
}

std::vector<BackgroundItemRecord> BackgroundItemsSnapshot::appRegisteredJobs() const
{
    std::vector<BackgroundItemRecord> out;
    for (const BackgroundItemRecord &r : records) {
        // A type of 8 (agent) passes; 0x10008 (legacy agent) and 2 (app, no job bit) do not.
        if (!(r.type & (ItemType::legacy | ItemType::developer)) && (r.type & ItemType::jobs))
            out.push_back(r);
    }
    return out;
}

std::vector<BackgroundItemRecord> BackgroundItemsSnapshot::openAtLogin() const
{
    std::vector<BackgroundItemRecord> out;
    for (const BackgroundItemRecord &r : records) {
        // A type of 2 (app) counts and 34 (app and developer) doesn't, but 35 does, since the
        // userItem bit is enough by itself.
        const bool kind =
            (r.type & ItemType::userItem) || ((r.type & ItemType::app) && !(r.type & ItemType::developer));
        // Only the enabled bit is asked for, not the allowed one, so an item listed here may still
        // fail willRun.
        if (kind && r.isEnabled() && !r.pathIsRelative && r.path)
            out.push_back(r);
    }
    return out;
}

namespace BackgroundItemsDB {

std::optional<QString> newestDatabase(const FsRoot &root, const QString &folder)
{
    static const QLatin1StringView prefix("BackgroundItems-v");
    static const QLatin1StringView suffix(".btm");
    std::optional<QString> best;
    qulonglong bestVersion = 0;
    for (const std::string &raw : root.listDir(folder.toStdString())) {
        const QString name = QString::fromStdString(raw);
        // The length test demands at least one character between prefix and suffix; without it, an
        // empty number would pass the digit test below, which holds for no characters at all.
        if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() <= prefix.size() + suffix.size())
            continue;
        const QStringView number = QStringView(name).sliced(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (!std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        bool ok = false;
        const qulonglong version = number.toULongLong(&ok);
        // Digits alone can still overflow 64 bits; such a name is skipped.
        if (!ok)
            continue;
        // Compared as numbers, so v13 beats v9, which a text comparison would get wrong. The
        // strict test keeps the first listed of v8 and v08.
        if (!best || version > bestVersion) {
            best = folder + u'/' + name;
            bestVersion = version;
        }
    }
    return best;
}

std::optional<BackgroundItemsSnapshot> parse(const QByteArray &data, const std::optional<QString> &userIdentifier)
{
    const auto archive = KeyedArchive::fromData(data);
    if (!archive)
        return std::nullopt;
    std::optional<QHash<QString, std::vector<BackgroundItemRecord>>> byUser;
    if (const auto store = archive->top(QStringLiteral("store")))
        byUser = storage(*archive, *store);
    // The object under "root" is tried only when "store" is absent or can't be read as a Storage
    // object.
    if (!byUser) {
        if (const auto root = archive->top(QStringLiteral("root")))
            byUser = storage(*archive, *root);
    }
    if (!byUser)
        return std::nullopt;
    BackgroundItemsSnapshot snapshot;
    // An identifier the archive doesn't know adds nothing and is no error.
    const auto append = [&](const QString &id) {
        const auto it = byUser->constFind(id);
        if (it != byUser->cend())
            snapshot.records.insert(snapshot.records.end(), it->begin(), it->end());
    };
    if (userIdentifier && !byUser->isEmpty())
        append(*userIdentifier);
    for (const QString &id : kFixedIdentifiers)
        append(id);
    return snapshot;
}

std::optional<BackgroundItemsSnapshot> load(const Options &options)
{
    const auto path = newestDatabase(options.root, options.folder);
    if (!path)
        return std::nullopt;
    std::string bytes;
    // The size is capped at the limit for property lists.
    if (!options.root.readFile(path->toStdString(), bytes, std::size_t(PropertyList::kMaxSize)))
        return std::nullopt;
    // Without a callback there is no user, and only the records of the fixed identifiers are
    // returned.
    const auto user = options.currentUserIdentifier ? options.currentUserIdentifier() : std::nullopt;
    return parse(QByteArray::fromStdString(bytes), user);
}

std::optional<BackgroundItemsSnapshot> load()
{
    // The constant is false here, so this returns nothing without touching the disk, and
    // isReadable answers false.
    if constexpr (!hasBackgroundTaskDatabase)
        return std::nullopt;
    return load(Options{FsRoot(), kFolder, currentUserIdentifier});
}

bool isReadable()
{
    return load().has_value();
}

std::optional<QString> currentUserIdentifier()
{
    return std::nullopt;
}

} // namespace BackgroundItemsDB

} // namespace corvint
