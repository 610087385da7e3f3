/*
 * Runs an update check from the appcast fetch to the staged package, with the checker built on its
 * worker thread and the network transport talking to a local HTTPS server. A test sets the
 * server's routes first, then calls check(), which makes a fresh worker, waits for its one result
 * and destroys the worker again. The test then compares that result and what lies in the staging
 * folder. The fixture's key both signs the packages and gives the checker its public key, so the
 * signature fails only where a case alters something.
 */
#include "updates/NetworkUpdateTransport.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateWorker.h"

#include "LoopbackServer.h"
#include "support/DebianPackages.h"
#include "support/EventLoop.h"
#include "support/SigningKey.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace corvint;
using namespace std::chrono_literals;

namespace {

// A check through the worker thread and the live transport, against a local HTTPS server.
class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureCoreApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Only the path is made here, not the folder, so whatever is found in it later was put
        // there by the code under test.
        staging = dir.filePath(QStringLiteral("data/corvint/updates"));
    }

    // The length is the one the feed declares and need not match what the server sends, which is
    // how the too-long and too-short cases arise.
    QByteArray feed(const QUrl &package, const QString &signature, qint64 length) const
    {
        // Version 20 against the currentBuild of 10 set in check() is what makes this item an
        // update.
        return "<rss xmlns:sparkle=\"s\"><channel><item><title>Corvint 2.0</title>"
               "<enclosure url=\"" +
               package.toEncoded() +
               "\" sparkle:version=\"20\" sparkle:shortVersionString=\"2.0\" "
               "sparkle:edSignature=\"" +
               signature.toLatin1() + "\" length=\"" + QByteArray::number(length) + "\"/></item></channel></rss>";
    }

    // Blocks until the result arrives. The deadline applies to the feed and to the package
    // separately, so 500 ms allows up to about a second of fetching, and the wait below adds
    // test::patience on top of it.
    UpdateResult check(std::chrono::milliseconds deadline = test::patience)
    {
        // Context and result are declared outside the inner block because the callback uses them:
        // they must outlive the worker, which is destroyed at the block's end.
        QObject context;
        std::optional<UpdateResult> result;
        Qt::HANDLE resultThread = nullptr;
        {
            // The factory runs on the worker's thread, as the thread name expected below shows. It
            // captures the fixture by reference, so nothing may change the members while the check
            // runs.
            UpdateWorker worker([&] {
                UpdateChecker::Config config;
                config.feedURL = server.url(QStringLiteral("/appcast.xml"));
                config.currentBuild = 10;
                config.currentVersion = QStringLiteral("1.0");
                config.systemVersion = {12, 0, 0};
                config.transport =
                    std::make_shared<NetworkUpdateTransport>(NetworkUpdateTransport::Options{{tls.certificate}});
                config.stagingDirectory = staging;
                config.publicKey = AppcastSignature::publicKey(key.publicBase64());
                config.allowedHost = QStringLiteral("127.0.0.1");
                config.limits.feedDeadline = deadline;
                config.limits.packageDeadline = deadline;
                EXPECT_EQ(QThread::currentThread()->objectName(), QStringLiteral("corvint.updates"));
                return std::make_unique<UpdateChecker>(config);
            });
            worker.check(&context, [&](UpdateResult r) {
                resultThread = QThread::currentThreadId();
                result = std::move(r);
            });
            // The wait is an EXPECT because a fatal ASSERT can't be used in a function that
            // returns a value.
            EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, deadline + test::patience));
        }
        EXPECT_EQ(resultThread, QThread::currentThreadId()) << "the result comes back on the context's thread";
        // After a timeout the text "no result" matches none of the messages the tests expect, so a
        // missing result can't pass for a refusal.
        return result.value_or(UpdateResult::failed(QStringLiteral("no result")));
    }

    // Hidden entries count too, so a partial download under a dotted name would show. A folder
    // that doesn't exist gives an empty list as well.
    QStringList folder() const
    {
        return QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QTemporaryDir dir;
    QString staging;
    test::SigningKey key;
    test::TestCertificate tls;
    // Must stay below tls: members are initialized in the order of declaration, and the server is
    // built from the certificate.
    test::LoopbackServer server{tls};
    const QByteArray package = test::DebianPackages::package(QStringLiteral("corvint"), QStringLiteral("2.0"),
                                                             QByteArray("the data ").repeated(1000));
};

} // namespace

TEST_F(EndToEnd, stagesAVerifiedPackage)
{
    const QUrl url = server.url(QStringLiteral("/Corvint-2.0.deb"));
    server.route(QStringLiteral("/appcast.xml"),
                 {200, feed(url, key.signBase64(package), package.size()), {}, false, false});
    server.route(QStringLiteral("/Corvint-2.0.deb"), {200, package, {}, false, false});
    const UpdateResult result = check();
    // Fatal, because the lines below open the file that only a ready result names.
    ASSERT_EQ(result.kind, UpdateResult::Kind::ready) << result.message.toStdString();
    QFile staged(result.package);
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
    EXPECT_EQ(staged.readAll(), package);
    EXPECT_EQ(result.package, staging + QStringLiteral("/Corvint-2.0.deb"));
}

TEST_F(EndToEnd, refusedPackagesLeaveNothingBehind)
{
    const QString verifyFailure = QStringLiteral("The update did not verify, so Corvint did not keep it.");
    const QString general = QStringLiteral("Corvint could not check for updates. Try again later.");
    // It shares the first server's certificate, so TLS is not what stops the redirect; its request
    // list, checked at the end, shows whether the redirect was followed.
    test::LoopbackServer other{tls};
    other.route(QStringLiteral("/Corvint-2.0.deb"), {200, package, {}, false, false});
    QByteArray tampered = package;
    // The write detaches this copy from the fixture's package. The size stays the same, so the
    // length check can't catch the change and only the signature can.
    tampered[10] = 'X';

    const QString signature = key.signBase64(package);
    struct Case {
        const char *name;
        QString signature;
        test::LoopbackServer::Route packageRoute;
        QString message;
    };
    const Case cases[] = {
        {"feed signature tampered", key.signBase64(tampered), {200, package, {}, false, false}, verifyFailure},
        {"package tampered", signature, {200, tampered, {}, false, false}, verifyFailure},
        {"package too long", signature, {200, package + "!", {}, false, false}, verifyFailure},
        {"package too long, no Content-Length", signature, {200, package + "!", {}, false, true}, verifyFailure},
        {"package too short", signature, {200, package.chopped(1), {}, false, false}, verifyFailure},
        {"redirected to another origin",
         signature,
         {302, {}, {{"Location", other.url(QStringLiteral("/Corvint-2.0.deb")).toEncoded()}}, false, false},
         general},
        {"silent server", signature, {200, {}, {}, true, false}, general},
    };
    const QUrl url = server.url(QStringLiteral("/Corvint-2.0.deb"));
    for (const Case &c : cases) {
        // The declared length is that of the genuine package in each case, whatever the package
        // route serves.
        server.route(QStringLiteral("/appcast.xml"), {200, feed(url, c.signature, package.size()), {}, false, false});
        server.route(QStringLiteral("/Corvint-2.0.deb"), c.packageRoute);
        // Short only where the deadline is what ends it: a busy machine may take longer for a fetch that succeeds.
        EXPECT_EQ(check(c.packageRoute.silent ? 500ms : test::patience), UpdateResult::failed(c.message)) << c.name;
        // The cases share one staging folder, so it is checked after each of them, while the name
        // of the case that left something is still known.
        EXPECT_TRUE(folder().isEmpty()) << c.name;
    }
    EXPECT_TRUE(other.requests.empty());

    // The feed itself past its deadline.
    server.route(QStringLiteral("/appcast.xml"), {200, {}, {}, true, false});
    EXPECT_EQ(check(500ms), UpdateResult::failed(general));
    EXPECT_TRUE(folder().isEmpty());
}
