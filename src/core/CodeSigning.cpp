/*
 * Works out who published a program and keeps the answers. On this path a Source takes a list of
 * paths and returns one Signature for each: PackageSource recognises store apps by folder or
 * desktop entry and asks the package database about the rest in one batch. Cache sits in front of
 * a Source, and the free functions at the end use one shared Cache, so calling prefetch with many
 * paths first saves a separate source call for each. classify is a second way to a Signature, from
 * the summary of a signing certificate, and publisherText turns either kind into display text.
 */
#include "core/CodeSigning.h"

#include "platform/DesktopEntries.h"
#include "platform/DesktopEntryFile.h"
#include "platform/OsRelease.h"
#include "platform/PlatformWords.h"
#include "proc/PackageOwnership.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace corvint::CodeSigning {

namespace {

using Kind = Signature::Kind;

constexpr std::array<QLatin1StringView, 4> kDeveloperPrefixes{
    QLatin1StringView("Developer ID Application: "),
    QLatin1StringView("Apple Development: "),
    QLatin1StringView("Apple Distribution: "),
    QLatin1StringView("Mac Developer: "),
};

// An unset variable and an empty one both come back as an empty string.
QString envText(const char *name)
{
    const char *value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

bool isExecutableFile(const FsRoot &root, const QString &path)
{
    struct stat st {};
    const std::string real = root.path(path.toStdString());
    // Demands a regular file as well as execute permission, because folders commonly carry the
    // execute bit too.
    return ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(real.c_str(), X_OK) == 0;
}

// The Source that answers from store folders and package ownership. The domain and folder list are
// worked out once in the constructor, and the call operator is const, so a call leaves them
// unchanged.
class PackageSource {
public:
    explicit PackageSource(PackageSourceOptions options) : m_options(std::move(options))
    {
        const OsRelease release = OsRelease::read(m_options.root);
        m_domain = release.domain();
        // The closing slash matters to the prefix test in isStore: "/snap/foo" matches,
        // "/snapshots/foo" does not.
        m_storeFolders = {QStringLiteral("/var/lib/flatpak/"), QStringLiteral("/snap/"),
                          QStringLiteral("/var/lib/snapd/snap/")};
        if (!m_options.dataHome.isEmpty())
            m_storeFolders << QDir::cleanPath(m_options.dataHome) + QStringLiteral("/flatpak/");
    }

    std::vector<Signature> operator()(const QStringList &paths) const
    {
        // Every answer starts as unreadable, so a path that is skipped or fails below needs no
        // further handling.
        std::vector<Signature> out(std::size_t(paths.size()), Signature::of(Kind::unreadable));
        std::vector<std::string> packageQuestions;
        // The index in paths of each package question. If paths[0] is a store app and paths[1] a
        // plain program, that program is question 0 and askedFor[0] is 1, which sends its owner to
        // out[1].
        std::vector<std::size_t> askedFor;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            auto &answer = out[std::size_t(i)];
            std::optional<QString> file = paths[i];
            if (paths[i].endsWith(QLatin1StringView(".desktop"))) {
                if (isStore(paths[i])) {
                    answer = Signature::of(Kind::appStore);
                    continue;
                }
                const Started started = startedBy(paths[i]);
                if (started.store) {
                    answer = Signature::of(Kind::appStore);
                    continue;
                }
                // From here on the started program is judged in place of the entry; if none was
                // found, the answer stays unreadable.
                file = started.program;
                if (!file)
                    continue;
            }
            if (isStore(*file)) {
                answer = Signature::of(Kind::appStore);
                continue;
            }
            // A file that isn't there stays unreadable; asked about, it would have no owner and be
            // reported as unsigned.
            if (!m_options.root.exists(file->toStdString()))
                continue;
            packageQuestions.push_back(file->toStdString());
            askedFor.push_back(std::size_t(i));
        }
        if (packageQuestions.empty())
            return out;
        const PackageOwnership packages(m_options.root);
        const auto owners = packages.owners(packageQuestions);
        // A failed query leaves these paths unreadable, which is different from a package database
        // that answers "no owner".
        if (!owners)
            return out;
        for (std::size_t q = 0; q < askedFor.size(); ++q)
            out[askedFor[q]] = fromPackage((*owners)[q]);
        return out;
    }

private:
    struct Started {
        bool store = false;
        std::optional<QString> program;
    };

    bool isStore(const QString &path) const
    {
        for (const QString &folder : m_storeFolders) {
            if (path.startsWith(folder))
                return true;
        }
        return false;
    }

    // What a desktop entry starts: a store app, or the program of its Exec found on the search path.
    Started startedBy(const QString &path) const
    {
        // Checks the store markers first, then the command itself. An empty result means that the
        // program could not be determined.
        std::string bytes;
        if (!m_options.root.readFile(path.toStdString(), bytes, DesktopEntryFile::kReadLimits.maxBytes))
            return {};
        const QHash<QString, QString> keys = DesktopEntryFile::mainGroup(QByteArray::fromStdString(bytes));
        if (!keys.value(QStringLiteral("X-Flatpak")).isEmpty() ||
            !keys.value(QStringLiteral("X-SnapInstanceName")).isEmpty())
            return {true, {}};
        const auto argv = DesktopEntryFile::splitExec(keys.value(QStringLiteral("Exec")));
        if (!argv || argv->isEmpty())
            return {};
        const QString &program = argv->front();
        if (program.startsWith(QLatin1StringView("/snap/bin/")))
            return {true, {}};
        // Both the program and a "run" argument are needed, so an entry that opens flatpak for
        // something else is judged as an ordinary program.
        if ((program == u"flatpak" || program.endsWith(QLatin1StringView("/flatpak"))) &&
            argv->contains(QStringLiteral("run")))
            return {true, {}};
        if (program.startsWith(u'/'))
            return {false, program};
        // A relative path with a folder in it, such as "bin/foo", would depend on the working
        // directory and is not looked up.
        if (program.contains(u'/'))
            return {};
        // The first executable match wins, as in a shell; relative folders are passed over.
        for (const QString &folder : m_options.searchPath) {
            if (!folder.startsWith(u'/'))
                continue;
            const QString candidate = QDir::cleanPath(folder) + u'/' + program;
            if (isExecutableFile(m_options.root, candidate))
                return {false, candidate};
        }
        return {};
    }

    Signature fromPackage(const std::optional<PackageOwnership::Package> &package) const
    {
        // The package database answered, but no package owns the file.
        if (!package)
            return Signature::of(Kind::unsignedCode);
        Signature signature = byMaintainer(*package);
        signature.package = QString::fromStdString(package->name);
        return signature;
    }

    Signature byMaintainer(const PackageOwnership::Package &package) const
    {
        // The file has an owner, so it is not unsigned, but nothing names the maintainer.
        if (!package.maintainer)
            return Signature::of(Kind::unidentified);
        const QString maintainer = QString::fromStdString(*package.maintainer);
        const qsizetype open = maintainer.indexOf(u'<');
        const QString name = (open < 0 ? maintainer : maintainer.left(open)).trimmed();
        // An empty domain must not get this far: an address without "@" also yields an empty
        // domain and would count as the system's maker.
        if (open >= 0 && !m_domain.isEmpty()) {
            const qsizetype close = maintainer.indexOf(u'>', open);
            // Without a closing ">", the length -1 takes the rest of the text.
            const QString address = maintainer.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
            const qsizetype at = address.lastIndexOf(u'@');
            const QString domain = at < 0 ? QString() : address.mid(at + 1).toLower();
            if (domain == m_domain || domain.endsWith(u'.' + m_domain))
                return Signature::of(Kind::apple);
        }
        if (name.isEmpty())
            return Signature::of(Kind::unidentified);
        return Signature::developer(name);
    }

    PackageSourceOptions m_options;
    QString m_domain;
    QStringList m_storeFolders;
};

} // namespace

std::optional<QString> publisherText(const Signature &signature)
{
    switch (signature.kind) {
    case Kind::developer:
        return signature.developerName;
    case Kind::apple:
        return PlatformWords::systemMakerName();
    case Kind::appStore:
        return PlatformWords::apply(QStringLiteral("Mac App Store"));
    case Kind::unidentified:
        return QStringLiteral("Unsigned (ad hoc)");
    // Neither kind gives a publisher, so the caller gets no text.
    case Kind::unsignedCode:
    case Kind::unreadable:
        break;
    }
    return std::nullopt;
}

Signature classify(const std::optional<QString> &leafSummary, bool hasIdentifier)
{
    // No certificate: an identifier alone marks the code as signed by nobody known, and without
    // one it counts as unsigned.
    if (!leafSummary)
        return Signature::of(hasIdentifier ? Kind::unidentified : Kind::unsignedCode);
    if (*leafSummary == u"Software Signing")
        return Signature::of(Kind::apple);
    if (leafSummary->startsWith(QLatin1StringView("Apple Mac OS Application Signing")))
        return Signature::of(Kind::appStore);
    QString name = *leafSummary;
    // "Developer ID Application: Example Co (AB12)" loses its prefix here and its last bracketed
    // part below, leaving "Example Co".
    for (const QLatin1StringView prefix : kDeveloperPrefixes) {
        if (name.startsWith(prefix))
            name.remove(0, prefix.size());
    }
    // Searched from the end, so an earlier bracket that belongs to the name survives: "Foo (Bar)
    // (AB12)" becomes "Foo (Bar)".
    if (const qsizetype cut = name.lastIndexOf(QLatin1StringView(" (")); cut >= 0)
        name.truncate(cut);
    if (name.isEmpty())
        return Signature::of(Kind::unidentified);
    return Signature::developer(name);
}

PackageSourceOptions PackageSourceOptions::fromEnvironment()
{
    PackageSourceOptions options{FsRoot(), envText("XDG_DATA_HOME"), {}};
    // A relative value is treated like a missing one, since the store folder built from it must be
    // absolute to match any path.
    if (options.dataHome.isEmpty() || !options.dataHome.startsWith(u'/'))
        options.dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    // Empty parts, which a shell would read as the current folder, are dropped.
    options.searchPath = envText("PATH").split(u':', Qt::SkipEmptyParts);
    return options;
}

Source packageSource(PackageSourceOptions options)
{
    return PackageSource(std::move(options));
}

Cache::Cache(Source source) : m_source(std::move(source))
{}

// The lock is released while the source runs, so slow lookups don't block other threads. Two
// threads may therefore ask about the same path at once; the later answer replaces the earlier.
Signature Cache::signature(const QString &path)
{
    {
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_answers.constFind(path); it != m_answers.cend())
            return *it;
    }
    std::vector<Signature> answers = m_source ? m_source({path}) : std::vector<Signature>{};
    // A missing source or an empty reply is stored as unreadable, and the path is not asked about
    // again.
    const Signature answer = answers.empty() ? Signature::of(Kind::unreadable) : answers.front();
    const std::lock_guard lock(m_mutex);
    m_answers.insert(path, answer);
    return answer;
}

void Cache::prefetch(const QStringList &paths)
{
    QStringList unknown;
    {
        const std::lock_guard lock(m_mutex);
        for (const QString &path : paths) {
            // Duplicates are removed here so that the source sees each path once.
            if (!m_answers.contains(path) && !unknown.contains(path))
                unknown << path;
        }
    }
    if (unknown.isEmpty())
        return;
    const std::vector<Signature> answers = m_source ? m_source(unknown) : std::vector<Signature>{};
    const std::lock_guard lock(m_mutex);
    // Answers are matched to paths by position; if the source returns too few, the remaining paths
    // are stored as unreadable.
    for (qsizetype i = 0; i < unknown.size(); ++i) {
        m_answers.insert(unknown[i],
                         std::size_t(i) < answers.size() ? answers[std::size_t(i)] : Signature::of(Kind::unreadable));
    }
}

Cache &shared()
{
    // Created on first use, so the environment is read once and later changes to it have no
    // effect.
    static Cache cache(packageSource(PackageSourceOptions::fromEnvironment()));
    return cache;
}

Signature signature(const QString &path)
{
    return shared().signature(path);
}

void prefetch(const QStringList &paths)
{
    shared().prefetch(paths);
}

std::optional<QString> publisher(const QString &path)
{
    return publisherText(signature(path));
}

} // namespace corvint::CodeSigning
