/*
 * Looks in a feed for the newest build this system can run and leaves its verified package in the
 * staging directory. check() fetches the feed, Run::onFeed() picks the item and either reuses a
 * staged package or fetches a new one to a temporary name, and Run::onPackage() verifies that
 * download and renames it into place. The config is shared and constant, and the completions hold
 * the Run, so a check under way doesn't need the UpdateChecker to stay alive. Each way through
 * ends in a single finish().
 */
#include "updates/UpdateChecker.h"

#include "core/Product.h"
#include "platform/RegularFile.h"
#include "updates/AppcastParser.h"
#include "updates/DebianPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cstdio>

#include <algorithm>

namespace corvint {

namespace {

using Config = UpdateChecker::Config;

// Depends on nothing but the version, so a later check finds the package an earlier one staged.
QString stagedName(const QString &shortVersion)
{
    return Product::name() + u'-' + shortVersion + u'.' + Product::packageExtension();
}

bool isStagedName(const QString &name)
{
    // suffix() is what follows the last dot, so the dots inside a version don't matter.
    return name.startsWith(Product::name() + u'-') && QFileInfo(name).suffix() == Product::packageExtension();
}

// A download on its way to becoming a staged package; one that an ended run left behind is cleared with the rest.
const QString kDownloadSuffix = QStringLiteral(".download");

bool isDownloadName(const QString &name)
{
    return name.startsWith(u'.' + Product::name() + u'-') && name.endsWith(kDownloadSuffix);
}

QString downloadName(const QString &shortVersion)
{
    // The random part keeps a leftover download of the same version from blocking this one, as the
    // transport won't write to a name that exists.
    return u'.' + Product::name() + u'-' + shortVersion + u'-' +
           QString::number(QRandomGenerator::global()->generate(), 36) + kDownloadSuffix;
}

// A version text that can only ever be part of one file name.
bool isSafeVersion(const QString &version)
{
    // The first character must be a letter or digit, so "1.2.0~rc1" passes and "../x" doesn't;
    // with no slash allowed, the text can't lead into another folder.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.+~_-]{0,63}$"));
    return safe.match(version).hasMatch();
}

// Deletes staged packages other than the one kept; deletions that fail are let be.
void removeStaged(const Config &config, const QString &keep = {})
{
    // An empty path would make QDir mean the working directory, and files there could be deleted.
    if (config.stagingDirectory.isEmpty())
        return;
    const QDir folder(config.stagingDirectory);
    // Both sides of the later comparison are made absolute and cleaned the same way, since they
    // are compared as text. With nothing to keep, the empty text equals no entry's path.
    const QString kept = keep.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(keep).absoluteFilePath());
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (!isStagedName(name) && !isDownloadName(name))
            continue;
        const QString path = QDir::cleanPath(QFileInfo(folder.filePath(name)).absoluteFilePath());
        if (path == kept)
            continue;
        QFile::remove(path);
    }
}

bool makeFolder(const QString &path)
{
    if (path.isEmpty() || !QDir().mkpath(path))
        return false;
    // mkpath() also succeeds for a folder that was already there, so the owner-only permissions
    // are set each time.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The feed isn't signed, so the length it states bounds a download only below the package limit of our own.
qint64 cap(const AppcastItem &item, const UpdateChecker::Limits &limits)
{
    // With a limit of 100, a stated length of 40 gives 40, one of 500 gives 100, and 0 or less
    // counts as not stated and gives 100.
    return item.length >= 1 ? std::min(item.length, limits.packageBytes) : limits.packageBytes;
}

// The steps after the feed; shared by the completions of one check.
struct Run {
    std::shared_ptr<const Config> config;
    std::function<void(UpdateResult)> done;
    // Stays 0 until onFeed() has chosen an item; onPackage() then reads the download back under
    // the same cap it was fetched with.
    qint64 packageCap = 0;

    void finish(UpdateResult result) const { done(std::move(result)); }

    void onFeed(UpdateTransport::Response response)
    {
        if (response.outcome != UpdateTransport::Response::Outcome::ok)
            return finish(UpdateResult::failed(UpdateChecker::generalFailure()));
        const auto parsed = AppcastParser::parse(response.body);
        const auto *items = std::get_if<std::vector<AppcastItem>>(&parsed);
        if (!items)
            return finish(UpdateResult::failed(UpdateChecker::generalFailure()));

        // Builds decide what is newer, not version texts: with build 10 running and 9, 12 and 11
        // offered, 12 is taken. Of two items with the same build the first one stays.
        const AppcastItem *newest = nullptr;
        for (const AppcastItem &item : *items) {
            if (item.build <= config->currentBuild ||
                !UpdateChecker::runs(item.minimumSystemVersion, config->systemVersion))
                continue;
            if (!newest || item.build > newest->build)
                newest = &item;
        }
        // Also reached when newer builds exist but need a later system. Whatever is staged is of
        // no use then and is deleted.
        if (!newest) {
            removeStaged(*config);
            return finish(UpdateResult::upToDate());
        }

        // A copy, because `newest` points into `parsed`, which is gone by the time a later
        // completion runs.
        const AppcastItem item = *newest;
        // Must come before the version is used in a file name below. An empty allowedHost refuses
        // every item, even one whose address has no host.
        if (item.url.scheme() != QLatin1String("https") ||
            item.url.host().compare(config->allowedHost, Qt::CaseInsensitive) != 0 || config->allowedHost.isEmpty() ||
            !isSafeVersion(item.shortVersion))
            return finish(UpdateResult::failed(UpdateChecker::trustFailure()));

        const QString staged = config->stagingDirectory.isEmpty()
                                   ? QString()
                                   : QDir(config->stagingDirectory).filePath(stagedName(item.shortVersion));
        // Set before the Run is copied below, or the copy would read its download with a cap of 0.
        packageCap = cap(item, config->limits);
        // More than any package of ours may hold: refused before a byte of it comes.
        if (item.length > config->limits.packageBytes)
            return finish(UpdateResult::failed(UpdateChecker::verificationFailure()));
        if (!staged.isEmpty() &&
            UpdateChecker::stagedPackageIsIntact(staged, item, config->publicKey, packageCap, config->currentVersion)) {
            removeStaged(*config, staged);
            return finish(UpdateResult::ready(item, staged));
        }

        // The package streams into a file of its own in the private folder, never into memory whole.
        if (staged.isEmpty() || !makeFolder(config->stagingDirectory))
            return finish(UpdateResult::failed(UpdateChecker::generalFailure()));
        // In the same folder as the staged name, so the final rename stays on one file system and
        // replaces the target in one step.
        const QString download = QDir(config->stagingDirectory).filePath(downloadName(item.shortVersion));
        // The download's completion gets a Run of its own, since this one belongs to the feed's
        // completion and may be gone by then.
        auto self = std::make_shared<Run>(*this);
        config->transport->fetch({item.url, packageCap, config->limits.packageDeadline, download},
                                 [self, item, staged, download](UpdateTransport::Response package) {
                                     self->onPackage(item, staged, download, std::move(package));
                                 });
    }

    void onPackage(const AppcastItem &item, const QString &staged, const QString &download,
                   UpdateTransport::Response response) const
    {
        using Outcome = UpdateTransport::Response::Outcome;
        // Larger than the feed says it is: the wrong package, told apart from a failed download.
        if (response.outcome == Outcome::tooLarge && item.length >= 1)
            return finish(UpdateResult::failed(UpdateChecker::verificationFailure()));
        if (response.outcome != Outcome::ok)
            return finish(UpdateResult::failed(UpdateChecker::generalFailure()));
        // Covers every return below. After a successful rename the temporary name no longer
        // exists, so the removal finds nothing.
        const auto removeDownload = qScopeGuard([&download] { QFile::remove(download); });
        // The checks run on the bytes read back from disk, not on what the transport reports.
        const std::optional<QByteArray> body =
            RegularFile::read(download, {std::size_t(packageCap), std::chrono::seconds(10), false});
        if (!body)
            return finish(UpdateResult::failed(UpdateChecker::generalFailure()));
        // The signature comes first, so the archive is unpacked only once its bytes are known to
        // be signed.
        if (!AppcastSignature::verify(*body, item, config->publicKey))
            return finish(UpdateResult::failed(UpdateChecker::verificationFailure()));
        // A signed package under another version's name: an older one offered as new.
        if (!UpdateChecker::packageMatches(*body, item, config->currentVersion))
            return finish(UpdateResult::failed(UpdateChecker::trustFailure()));
        // The rename takes the staged name's entry itself, whatever it was (a link included).
        if (::rename(QFile::encodeName(download).constData(), QFile::encodeName(staged).constData()) != 0)
            return finish(UpdateResult::failed(UpdateChecker::generalFailure()));
        // Older packages go only after the new one is in place, so a failure before this point
        // leaves them as they were.
        removeStaged(*config, staged);
        finish(UpdateResult::ready(item, staged));
    }
};

} // namespace

UpdateChecker::UpdateChecker(Config config) : m_config(std::make_shared<const Config>(std::move(config)))
{}

void UpdateChecker::check(std::function<void(UpdateResult)> done) const
{
    // Shared between this call and the feed's completion. Without a transport, `done` is called
    // before check() returns.
    auto run = std::make_shared<Run>(Run{m_config, std::move(done)});
    if (!m_config->transport)
        return run->finish(UpdateResult::failed(generalFailure()));
    m_config->transport->fetch({m_config->feedURL, m_config->limits.feedBytes, m_config->limits.feedDeadline, {}},
                               [run](UpdateTransport::Response response) { run->onFeed(std::move(response)); });
}

qint64 UpdateChecker::packageCap(const AppcastItem &item) const
{
    return cap(item, m_config->limits);
}

QString UpdateChecker::generalFailure()
{
    return QStringLiteral("%1 could not check for updates. Try again later.").arg(Product::name());
}

QString UpdateChecker::trustFailure()
{
    return QStringLiteral("The update came from somewhere %1 does not trust.").arg(Product::name());
}

QString UpdateChecker::verificationFailure()
{
    return QStringLiteral("The update did not verify, so %1 did not keep it.").arg(Product::name());
}

// A relative or unset XDG_DATA_HOME is passed over: with HOME at /home/user the result is
// /home/user/.local/share/corvint/updates. Empty when HOME isn't absolute either.
QString UpdateChecker::liveStagingDirectory()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(data)) {
        const QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home))
            return {};
        data = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(data + QStringLiteral("/corvint/updates"));
}

// Missing pieces count as 0, so "12.5" becomes 12, 5, 0. Text that can't be read gives all zeros,
// which runs() finds too low for any minimum above zero.
UpdateChecker::SystemVersion UpdateChecker::systemVersion(const QString &productVersion)
{
    const QStringList pieces = productVersion.split(u'.');
    if (pieces.isEmpty() || pieces.size() > 3)
        return {};
    SystemVersion version{};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const std::optional<qint64> number = AppcastParser::decimal(pieces[i]);
        if (!number || *number < 0)
            return {};
        version[size_t(i)] = *number;
    }
    return version;
}

// No stated minimum suits every system, but one that can't be read suits none, so onFeed() skips
// that item.
bool UpdateChecker::runs(const std::optional<QString> &minimum, const SystemVersion &system)
{
    if (!minimum)
        return true;
    const QStringList pieces = minimum->split(u'.', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 3)
        return false;
    SystemVersion needed{};
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const std::optional<qint64> number = AppcastParser::decimal(pieces[i]);
        if (!number)
            return false;
        needed[size_t(i)] = *number;
    }
    // Compared number by number from the left, so 12.5 is below 12.10, which a comparison of texts
    // would get wrong.
    return system >= needed;
}

// The signature doesn't show that the feed describes the package rightly, so the package's own
// control file must agree. The version must equal the item's text exactly and also come after the
// running one: with 1.10 running, a package of 1.9 is refused even if the feed gives it a higher
// build.
bool UpdateChecker::packageMatches(QByteArrayView package, const AppcastItem &item, const QString &currentVersion)
{
    const std::optional<DebianControl> control = DebianPackage::control(package);
    return control && control->package == Product::packageName() && control->version == item.shortVersion &&
           DebianPackage::compareVersions(control->version, currentVersion) > 0;
}

// Puts a staged file through the same signature and version checks as a fresh download, so its
// name alone doesn't get it reused. A missing or unreadable file is simply not intact, and
// onFeed() then downloads again. A negative maxBytes is raised to 0, as it would turn into a huge
// unsigned size.
bool UpdateChecker::stagedPackageIsIntact(const QString &path, const AppcastItem &item,
                                          const std::optional<AppcastSignature::PublicKey> &key, qint64 maxBytes,
                                          const QString &currentVersion)
{
    // The staged package is the entry itself, never what a link there points to.
    const std::optional<QByteArray> bytes =
        RegularFile::read(path, {std::size_t(std::max<qint64>(maxBytes, 0)), std::chrono::seconds(10), false});
    return bytes && AppcastSignature::verify(*bytes, item, key) && packageMatches(*bytes, item, currentVersion);
}

} // namespace corvint
