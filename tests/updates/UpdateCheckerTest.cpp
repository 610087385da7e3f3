/*
 * Runs a real UpdateChecker against a fake transport, a test signing key and a temporary staging
 * folder, then looks at the result, the requests made and the files left behind. A test builds
 * offers and hands them to serveFeed, which publishes the packages together with the feed that
 * lists them; check then makes a new checker from the fixture's current fields. An offer therefore
 * has to be altered before serveFeed, and limits or allowedHost before check. Requests, answers
 * and staged files outlive a single check, so tests that count or compare them across rounds clear
 * them in between. The last two tests call static functions and need no fixture.
 */
#include "updates/UpdateChecker.h"

#include "support/DebianPackages.h"
#include "support/FakeTransport.h"
#include "support/HostileFiles.h"
#include "support/SigningKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace corvint;
namespace deb = corvint::test::DebianPackages;

namespace {

// Shared by the feed, packageURL and the default allowedHost, so an offer's address is acceptable
// until a test changes one side.
const QString host = QStringLiteral("updates.corvint.example");
const QUrl feedURL(QStringLiteral("https://updates.corvint.example/corvint/appcast.xml"));

// Version "1.3" gives .../Corvint-1.3.deb, the same file name stagedPath expects in the staging
// folder.
QUrl packageURL(const QString &version)
{
    return QUrl(QStringLiteral("https://updates.corvint.example/Corvint-%1.deb").arg(version));
}

// One feed item with its package (a Debian package of that version), signed unless told otherwise.
struct Offer {
    // The version the feed states. signedOffer lets it differ from the version inside the package.
    QString version;
    // Compared with the currentBuild given to check, which is 10 by default, so 11 and up count as
    // newer.
    qint64 build;
    QByteArray package;
    QUrl url;
    // Base64 text over the package bytes. Changing package afterwards leaves it stale.
    QString signature;
    // What the feed claims, not a measurement: a test may set it apart from package.size().
    qint64 length;
    // Without a value the feed has no minimum element at all, which is not the same as an empty
    // one: runs accepts the first and refuses the second.
    std::optional<QString> minimum;
};

class Checker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(dir.isValid());
        staging = dir.filePath(QStringLiteral("corvint/updates"));
        ASSERT_TRUE(QDir().mkpath(staging));
    }

    // Feed and package agree on the version here, and the signature and length are right, so this
    // offer passes unless a test spoils a field.
    Offer offer(const QString &version, qint64 build)
    {
        return signedOffer(version, build, deb::package(QStringLiteral("corvint"), version));
    }

    // Signs whatever bytes it gets. With a package of another version or product, signature and
    // length still hold, and only reading the package can tell it is the wrong one.
    Offer signedOffer(const QString &version, qint64 build, const QByteArray &package)
    {
        return {version, build, package, packageURL(version), key.signBase64(package), package.size(), std::nullopt};
    }

    // Writes the signature and length exactly as the offer states them, so the feed can lie about
    // its package. Items keep the order of the vector, which matters when builds tie. Packages
    // from earlier calls are not removed here; a test that needs them gone clears
    // transport->answers first.
    void serveFeed(const std::vector<Offer> &offers)
    {
        // The prefix has to be bound to some namespace, or a namespace-aware XML parser rejects
        // the sparkle names.
        QByteArray xml = "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"s\"><channel><title>Feed</title>";
        for (const Offer &o : offers) {
            xml += "<item><title>" + o.version.toUtf8() + "</title>";
            if (o.minimum)
                xml += "<sparkle:minimumSystemVersion>" + o.minimum->toUtf8() + "</sparkle:minimumSystemVersion>";
            // URL and version are escaped because a quote or ampersand in them would break the
            // attribute.
            xml += "<enclosure url=\"" + o.url.toString().toHtmlEscaped().toUtf8() + "\" sparkle:version=\"" +
                   QByteArray::number(o.build) + "\" sparkle:shortVersionString=\"" +
                   o.version.toHtmlEscaped().toUtf8() + "\" sparkle:edSignature=\"" + o.signature.toUtf8() +
                   "\" length=\"" + QByteArray::number(o.length) + "\"/></item>";
            // The package is served even when the item should be refused, so a request count of 0
            // means that the checker did not ask, not that nothing was there.
            transport->serve(o.url, o.package);
        }
        transport->serve(feedURL, xml + "</channel></rss>");
    }

    // By default this is build 10, version 1.0, on system 12.4.0. The checker is new each time, so
    // nothing but the staging folder and the transport carries over from one call to the next.
    UpdateResult check(qint64 currentBuild = 10, UpdateChecker::SystemVersion system = {12, 4, 0})
    {
        UpdateChecker checker({feedURL, currentBuild, QStringLiteral("1.0"), system, transport, staging,
                               AppcastSignature::publicKey(key.publicBase64()), allowedHost, limits});
        std::optional<UpdateResult> result;
        // The callback writes to a local by reference, which works only because the transport
        // answers before check returns.
        checker.check([&](UpdateResult r) { result = std::move(r); });
        EXPECT_TRUE(result) << "the fake transport answers at once";
        // Lets the test carry on after a missing answer with a failure whose message matches none
        // of the expected ones, instead of reading an empty optional.
        return result.value_or(UpdateResult::failed(QStringLiteral("no result")));
    }

    QString stagedPath(const QString &version) const
    {
        return staging + QStringLiteral("/Corvint-%1.deb").arg(version);
    }

    // Opening for writing truncates, so an existing file is replaced. The default content is
    // enough where only the name counts. The folder must exist, and a failed assertion leaves this
    // helper but not the calling test.
    void put(const QString &name, const QByteArray &bytes = "x") const
    {
        QFile file(staging + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Hidden and System are needed to see everything: without them a leftover dot file, a FIFO or
    // a dangling link would go unnoticed and an exact comparison would pass wrongly. Sorting by
    // name makes the list comparable.
    QStringList folder() const
    {
        return QDir(staging).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                       QDir::Name);
    }

    // The marker keeps a file that can't be opened from looking like an empty one.
    QByteArray read(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir dir;
    // Read anew by each check. One test empties it for the case where there is no folder to use.
    QString staging;
    // Kept apart from host so that a test can change the allowed side without touching the
    // addresses in the feed.
    QString allowedHost = host;
    UpdateChecker::Limits limits;
    // Signs the offers and also supplies the public key the checker verifies them with.
    test::SigningKey key;
    // Shared with each checker, so the requests can still be read after the checker is gone.
    std::shared_ptr<test::FakeTransport> transport = std::make_shared<test::FakeTransport>();
};

} // namespace

TEST_F(Checker, downloadsVerifiesAndStagesTheNewestRunnableItem)
{
    // On system 12.4.0, item 2.0 drops out because it wants 13. Of the rest, 1.3 and 1.3b tie at
    // build 13 and the earlier one wins; 1.1 has only build 11.
    Offer older = offer(QStringLiteral("1.1"), 11);
    Offer newest = offer(QStringLiteral("1.3"), 13);
    Offer tie = offer(QStringLiteral("1.3b"), 13);
    Offer tooNew = offer(QStringLiteral("2.0"), 20);
    tooNew.minimum = QStringLiteral("13");
    serveFeed({older, newest, tie, tooNew});
    put(QStringLiteral("Corvint-1.1.deb"));

    const UpdateResult result = check();
    ASSERT_EQ(result.kind, UpdateResult::Kind::ready) << result.message.toStdString();
    EXPECT_EQ(result.item.shortVersion, QStringLiteral("1.3")) << "equal builds: the first in the feed";
    EXPECT_EQ(result.package, stagedPath(QStringLiteral("1.3")));
    EXPECT_EQ(read(result.package), newest.package);
    EXPECT_EQ(folder(), QStringList{QStringLiteral("Corvint-1.3.deb")}) << "other versions are cleared out";
    // The feed is requested first, so the last request is the package download.
    EXPECT_EQ(transport->requests.back().maxBytes, newest.length) << "the stated length caps the download";
}

// The feed isn't signed: a length it states bounds the download only within the package limit, and an item that
// states more than that is refused before anything of it is fetched.
TEST_F(Checker, theDownloadIsCappedByThePackageLimitWhateverTheFeedSays)
{
    const Offer fits = offer(QStringLiteral("1.3"), 13);
    // The limit is set to the package's exact size: a stated length equal to it passes, and one
    // byte more is refused.
    limits.packageBytes = fits.package.size();
    // An earlier package is in place to show that a refusal clears nothing and a success does.
    put(QStringLiteral("Corvint-1.2.deb"), "earlier");
    for (const qint64 length : {qint64(100'000'000'000), limits.packageBytes + 1}) {
        SCOPED_TRACE(length);
        Offer huge = fits;
        huge.length = length;
        serveFeed({huge});
        EXPECT_EQ(check(), UpdateResult::failed(UpdateChecker::verificationFailure()));
        EXPECT_EQ(transport->count(huge.url), 0) << "nothing of it is fetched";
        EXPECT_EQ(folder(), QStringList{QStringLiteral("Corvint-1.2.deb")});
    }

    serveFeed({fits});
    const UpdateResult result = check();
    ASSERT_EQ(result.kind, UpdateResult::Kind::ready) << result.message.toStdString();
    EXPECT_EQ(transport->requests.back().maxBytes, limits.packageBytes);
    // It came by way of a file of its own in the staging folder, which became the staged package.
    EXPECT_EQ(QFileInfo(transport->requests.back().saveTo).absolutePath(), QFileInfo(staging).absoluteFilePath());
    // The exact listing also shows that the file used for the download did not stay behind under
    // its own name.
    EXPECT_EQ(folder(), QStringList{QStringLiteral("Corvint-1.3.deb")});
}

TEST_F(Checker, upToDateDeletesExactlyTheStagedPackages)
{
    // Builds 10 and 9 against a running build 10: neither is newer, so there is nothing to offer.
    serveFeed({offer(QStringLiteral("1.0"), 10), offer(QStringLiteral("0.9"), 9)});
    // Near misses, each off in one respect: a further suffix, another extension, another product,
    // a lower-case first letter, an unrelated name. Clean-up has to leave them all.
    const QStringList kept = {QStringLiteral("Corvint-1.0.deb.part"), QStringLiteral("Corvint-1.0.pkg"),
                              QStringLiteral("Other-1.0.deb"), QStringLiteral("corvint-1.0.deb"),
                              QStringLiteral("notes.txt")};
    for (const QString &name : kept)
        put(name);
    put(QStringLiteral("Corvint-1.0.deb"));
    // Prefix and suffix decide, so a name with nothing between them is deleted too, while the next
    // one, with a dot in front, stays.
    put(QStringLiteral("Corvint-.deb"));
    put(QStringLiteral(".Corvint-x.deb"));
    EXPECT_EQ(check(), UpdateResult::upToDate());
    QStringList expected = kept;
    expected << QStringLiteral(".Corvint-x.deb");
    // The folder listing is sorted, and the name appended last starts with a dot, which sorts
    // before the letters.
    expected.sort();
    EXPECT_EQ(folder(), expected);
}

TEST_F(Checker, untrustedAddressesAndVersionsFetchNoPackage)
{
    // The first five cases pair a good version with a bad address: plain http, a trailing dot on
    // the host, another host, ftp, and no host at all. The others pair a good address with a
    // version that holds a path separator or newline, starts with a dot, or has 65 characters.
    // Such a version must not become part of a file name.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("http://updates.corvint.example/Corvint-2.deb"), QStringLiteral("2")},
        {QStringLiteral("https://updates.corvint.example./Corvint-2.deb"), QStringLiteral("2")},
        {QStringLiteral("https://mirror.corvint.example/Corvint-2.deb"), QStringLiteral("2")},
        {QStringLiteral("ftp://updates.corvint.example/Corvint-2.deb"), QStringLiteral("2")},
        {QStringLiteral("/Corvint-2.deb"), QStringLiteral("2")},
        {packageURL(QStringLiteral("2")).toString(), QStringLiteral("../x")},
        {packageURL(QStringLiteral("2")).toString(), QStringLiteral("a/b")},
        {packageURL(QStringLiteral("2")).toString(), QStringLiteral("..")},
        {packageURL(QStringLiteral("2")).toString(), QStringLiteral(".hidden")},
        {packageURL(QStringLiteral("2")).toString(), QStringLiteral("2\n")},
        {packageURL(QStringLiteral("2")).toString(), QString(65, u'9')},
    };
    for (const auto &[url, version] : cases) {
        // Both are cleared so that the count of one request below covers this case alone.
        transport->answers.clear();
        transport->requests.clear();
        Offer o = offer(version, 20);
        // Changed before serveFeed, so the package can be had at the bad address and only the
        // checker's refusal prevents a fetch.
        o.url = QUrl(url);
        serveFeed({o});
        EXPECT_EQ(check(), UpdateResult::failed(UpdateChecker::trustFailure()))
            << url.toStdString() << " " << version.toStdString();
        EXPECT_EQ(transport->requests.size(), 1u) << "only the feed: " << url.toStdString();
        EXPECT_TRUE(folder().isEmpty());
    }
    // The longest version allowed, and the characters a Debian version uses.
    for (const QString &version : {QString(64, u'9'), QStringLiteral("1.2+deb12u1~rc_2-1")}) {
        serveFeed({offer(version, 20)});
        EXPECT_EQ(check().kind, UpdateResult::Kind::ready) << version.toStdString();
    }
}

TEST_F(Checker, theHostMatchesWhateverItsCapitals)
{
    // QUrl lower-cases a host as it parses, so the allowed host written with capitals is what a
    // plain text comparison would get wrong.
    for (const QString &allowed : {QStringLiteral("Updates.Corvint.Example"), host}) {
        allowedHost = allowed;
        for (const QString &url : {QStringLiteral("https://UPDATES.corvint.example/Corvint-2.deb"),
                                   QStringLiteral("https://updates.corvint.example/Corvint-2.deb")}) {
            Offer o = offer(QStringLiteral("2"), 20);
            o.url = QUrl(url);
            serveFeed({o});
            const UpdateResult result = check();
            EXPECT_EQ(result.kind, UpdateResult::Kind::ready)
                << allowed.toStdString() << " " << url.toStdString() << " " << result.message.toStdString();
        }
    }
}

TEST_F(Checker, reusesAStagedPackageThatStillVerifies)
{
    Offer o = offer(QStringLiteral("2.0"), 20);
    serveFeed({o});
    // The right bytes are already under the right name, so no download is expected; clearing out
    // version 1.9 still is.
    put(QStringLiteral("Corvint-2.0.deb"), o.package);
    put(QStringLiteral("Corvint-1.9.deb"));
    const UpdateResult result = check();
    ASSERT_EQ(result.kind, UpdateResult::Kind::ready);
    EXPECT_EQ(transport->count(o.url), 0);
    EXPECT_EQ(folder(), QStringList{QStringLiteral("Corvint-2.0.deb")});
}

TEST_F(Checker, replacesAStagedEntryThatIsNotTheIntactPackage)
{
    Offer o = offer(QStringLiteral("2.0"), 20);
    serveFeed({o});
    // Lies outside the staging folder and holds the correct bytes, so a check that followed the
    // link would find a valid signature and wrongly reuse the entry.
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    {
        // The inner scope closes the file, which flushes the bytes before anything reads them.
        QFile outside(target);
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
        outside.write(o.package);
    }
    const QString staged = stagedPath(QStringLiteral("2.0"));
    // Truncated; a link to a good copy elsewhere; a FIFO, which a plain read would wait on for ever.
    const std::vector<std::function<void()>> entries = {
        [&] { put(QStringLiteral("Corvint-2.0.deb"), o.package.left(5)); },
        [&] { ASSERT_TRUE(QFile::link(target, staged)); },
        [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(staged).constData(), 0600), 0); },
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        // The round before left a good package here, and neither link nor mkfifo replaces an
        // existing name.
        QFile::remove(staged);
        entries[i]();
        // Keeps the count at one download for each entry rather than a running total.
        transport->requests.clear();
        const UpdateResult result = check();
        ASSERT_EQ(result.kind, UpdateResult::Kind::ready) << "entry " << i;
        EXPECT_EQ(transport->count(o.url), 1) << "entry " << i;
        EXPECT_FALSE(QFileInfo(staged).isSymLink()) << "entry " << i;
        EXPECT_EQ(read(staged), o.package) << "entry " << i;
        EXPECT_EQ(read(target), o.package) << "the link's target is left alone";
    }
}

TEST_F(Checker, aHostileStagedEntryIsReplacedAtOnce)
{
    Offer o = offer(QStringLiteral("2.0"), 20);
    serveFeed({o});
    const QString staged = stagedPath(QStringLiteral("2.0"));
    for (const test::HostileKind &kind : test::hostileKinds()) {
        // This kind is not covered here; the assertions below expect a plain file to take the
        // entry's place.
        if (kind.kind == test::Hostile::folder)
            continue;
        SCOPED_TRACE(kind.what);
        test::makeHostile(staged.toStdString(), kind.kind);
        test::expectReturnsAtOnce([&] { EXPECT_EQ(check().kind, UpdateResult::Kind::ready); },
                                  dir.path().toStdString());
        EXPECT_FALSE(QFileInfo(staged).isSymLink());
        EXPECT_EQ(read(staged), o.package);
    }
}

TEST_F(Checker, failuresLeaveTheFolderAsItWas)
{
    put(QStringLiteral("Corvint-1.5.deb"), "earlier");
    Offer wrongSize = offer(QStringLiteral("2.0"), 20);
    // The stated length is one more than the bytes served, and in the next offer one less. Both
    // have a valid signature, so the length must match exactly in either direction.
    wrongSize.length += 1;
    Offer larger = offer(QStringLiteral("2.0"), 20);
    larger.length -= 1;
    Offer badSignature = offer(QStringLiteral("2.0"), 20);
    // A well-formed signature from the right key, but over other bytes.
    badSignature.signature = key.signBase64("another package");
    Offer unsigned_ = offer(QStringLiteral("2.0"), 20);
    unsigned_.signature.clear();
    for (const Offer &o : {wrongSize, larger, badSignature, unsigned_}) {
        serveFeed({o});
        EXPECT_EQ(check(), UpdateResult::failed(UpdateChecker::verificationFailure()));
        EXPECT_EQ(folder(), QStringList{QStringLiteral("Corvint-1.5.deb")});
    }

    // A readable feed without a single item is a failure too, and is not reported as being up to
    // date.
    const std::vector<std::pair<int, QByteArray>> feeds = {
        {404, "<rss/>"}, {500, "<rss/>"}, {200, "not xml"}, {200, "<rss><channel/></rss>"}};
    for (const auto &[status, body] : feeds) {
        transport->answers.clear();
        transport->serve(feedURL, body, status);
        EXPECT_EQ(check(), UpdateResult::failed(UpdateChecker::generalFailure())) << status << " " << body.data();
    }
    Offer missing = offer(QStringLiteral("2.0"), 20);
    serveFeed({missing});
    // The feed still lists the package but its download fails. That gives the general failure,
    // unlike a package that arrives and doesn't verify.
    transport->answers.remove(missing.url);
    EXPECT_EQ(check(), UpdateResult::failed(UpdateChecker::generalFailure()));
    // Looked at once for all the feed failures above as well, since nothing in between restores
    // the folder.
    EXPECT_EQ(folder(), QStringList{QStringLiteral("Corvint-1.5.deb")});
}

TEST_F(Checker, refusesASignedPackageThatIsNotTheItemsNewerVersion)
{
    put(QStringLiteral("Corvint-1.5.deb"), "earlier");
    const QByteArray older = deb::package(QStringLiteral("corvint"), QStringLiteral("0.9"));
    struct Case {
        const char *what;
        // The version the feed claims; the package beside it may say something else.
        QString version;
        QByteArray package;
    };
    // The running version is 1.0. Some packages disagree with their item, some agree but are not
    // newer, and some can't be read. Debian ordering puts a tilde before the end of the text, so
    // 1.0~rc1 is older than 1.0. The last case is valid gzip around something that is no tar
    // archive.
    const Case cases[] = {
        {"an older package named as a new version", QStringLiteral("99.0"), older},
        {"the running version named as a new one", QStringLiteral("99.0"),
         deb::package(QStringLiteral("corvint"), QStringLiteral("1.0"))},
        {"another product's package", QStringLiteral("99.0"),
         deb::package(QStringLiteral("corvint-tools"), QStringLiteral("99.0"))},
        {"the running version under a newer build", QStringLiteral("1.0"),
         deb::package(QStringLiteral("corvint"), QStringLiteral("1.0"))},
        {"an older version under a newer build", QStringLiteral("0.9"), older},
        {"a pre-release of the running version", QStringLiteral("1.0~rc1"),
         deb::package(QStringLiteral("corvint"), QStringLiteral("1.0~rc1"))},
        {"not a Debian package", QStringLiteral("99.0"), "signed, but no package"},
        {"a malformed control archive", QStringLiteral("99.0"),
         deb::withControlArchive("control.tar.gz", deb::gzip("not a tar archive"))},
    };
    for (const Case &c : cases) {
        transport->answers.clear();
        transport->requests.clear();
        // Build 99 beats the running 10 and the signature is valid, so the item gets as far as the
        // download and is refused for its contents.
        const Offer o = signedOffer(c.version, 99, c.package);
        serveFeed({o});
        EXPECT_EQ(check(), UpdateResult::failed(UpdateChecker::trustFailure())) << c.what;
        // One fetch is right here: what a package contains can't be known before it has arrived.
        EXPECT_EQ(transport->count(o.url), 1) << c.what;
        EXPECT_EQ(folder(), QStringList{QStringLiteral("Corvint-1.5.deb")}) << "nothing staged: " << c.what;
    }

    // Staged under the new name before packages were read: not offered, fetched again and refused.
    const Offer relabelled = signedOffer(QStringLiteral("99.0"), 99, older);
    transport->answers.clear();
    transport->requests.clear();
    serveFeed({relabelled});
    // Name, length and signature all fit the item, and only the version inside, 0.9, gives it
    // away. Reuse must therefore read the package as a new download does.
    put(QStringLiteral("Corvint-99.0.deb"), older);
    EXPECT_EQ(check(), UpdateResult::failed(UpdateChecker::trustFailure()));
    EXPECT_EQ(transport->count(relabelled.url), 1) << "fetched again, not reused";

    // The package the item names, newer than the running one, passes and replaces what was there.
    const Offer good = offer(QStringLiteral("99.0"), 99);
    transport->answers.clear();
    serveFeed({good});
    const UpdateResult result = check();
    ASSERT_EQ(result.kind, UpdateResult::Kind::ready) << result.message.toStdString();
    EXPECT_EQ(read(result.package), good.package);
    EXPECT_EQ(folder(), QStringList{QStringLiteral("Corvint-99.0.deb")});
    // What "Install" checks again.
    const auto publicKey = AppcastSignature::publicKey(key.publicBase64());
    // The two calls differ only in the running version, so the second shows that being newer is
    // tested again along with the signature.
    EXPECT_TRUE(UpdateChecker::stagedPackageIsIntact(result.package, result.item, publicKey, good.package.size(),
                                                     QStringLiteral("1.0")));
    EXPECT_FALSE(UpdateChecker::stagedPackageIsIntact(result.package, result.item, publicKey, good.package.size(),
                                                      QStringLiteral("99.0")))
        << "not newer than a running 99.0";
}

TEST_F(Checker, aFileWhereTheFolderShouldBeIsTheGeneralFailure)
{
    // SetUp made the folder, so it has to go before a file can take its name.
    ASSERT_TRUE(QDir(staging).removeRecursively());
    QFile blocker(staging);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    serveFeed({offer(QStringLiteral("2.0"), 20)});
    EXPECT_EQ(check(), UpdateResult::failed(UpdateChecker::generalFailure()));
    // The file in the way is not deleted to make room.
    EXPECT_TRUE(QFileInfo(staging).isFile());

    staging.clear(); // no home: no folder at all
    EXPECT_EQ(check(), UpdateResult::failed(UpdateChecker::generalFailure()));
}

TEST_F(Checker, makesTheStagingFolderPrivate)
{
    // The checker has to create the folder itself here; the one from SetUp got its mode from the
    // process's umask.
    ASSERT_TRUE(QDir(staging).removeRecursively());
    serveFeed({offer(QStringLiteral("2.0"), 20)});
    ASSERT_EQ(check().kind, UpdateResult::Kind::ready);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(staging).constData(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: everything for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(UpdateCheckerVersions, runsAgainstASystemVersion)
{
    const UpdateChecker::SystemVersion system{14, 6, 0};
    // Against 14.6.0, absent parts count as zero, so 14 and 14.6 pass while 14.6.1 does not. The
    // first differing part decides, which lets 13.7.9 through. Stray dots between or before
    // numbers are tolerated, but text with letters, four parts or no number refuses the item.
    const std::pair<std::optional<QString>, bool> cases[] = {
        {std::nullopt, true},
        {QStringLiteral("14.6"), true},
        {QStringLiteral("14"), true},
        {QStringLiteral("13.7.9"), true},
        {QStringLiteral("14..6"), true},
        {QStringLiteral(".14"), true},
        {QStringLiteral("14.6.1"), false},
        {QStringLiteral("15"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("14.x"), false},
        {QStringLiteral("1.2.3.4"), false},
        {QStringLiteral("..."), false},
    };
    for (const auto &[minimum, expected] : cases)
        EXPECT_EQ(UpdateChecker::runs(minimum, system), expected) << minimum.value_or("<none>").toStdString();

    // Text that can't be read becomes 0.0.0, which is below a minimum such as 14. Reading is
    // stricter than for a minimum: the trailing dot in "12." is enough to reject it. A leading
    // zero is harmless, so 24.04 gives minor 4.
    const std::pair<const char *, UpdateChecker::SystemVersion> versions[] = {
        {"12", {12, 0, 0}}, {"24.04", {24, 4, 0}},  {"1.2.3", {1, 2, 3}}, {"unknown", {0, 0, 0}},
        {"", {0, 0, 0}},    {"1.2.3.4", {0, 0, 0}}, {"12.", {0, 0, 0}},
    };
    for (const auto &[text, expected] : versions)
        EXPECT_EQ(UpdateChecker::systemVersion(QString::fromLatin1(text)), expected) << text;
}

TEST(UpdateCheckerPaths, stagingFolderFollowsTheDataHome)
{
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", "/data/me");
    qputenv("HOME", "/home/me");
    EXPECT_EQ(UpdateChecker::liveStagingDirectory(), QStringLiteral("/data/me/corvint/updates"));
    // The XDG rules accept absolute paths only, so a relative value is ignored and the folder
    // under HOME is used.
    qputenv("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(UpdateChecker::liveStagingDirectory(), QStringLiteral("/home/me/.local/share/corvint/updates"));
    // XDG_DATA_HOME is still relative at this point, so no source is left. The result is an empty
    // path, which the checker answers with the general failure.
    qunsetenv("HOME");
    EXPECT_EQ(UpdateChecker::liveStagingDirectory(), QString());
    qputenv("XDG_DATA_HOME", savedData);
    qputenv("HOME", savedHome);
}
