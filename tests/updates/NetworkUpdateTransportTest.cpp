/*
 * Runs the update transport against local HTTPS servers and checks what it fetches, what it
 * refuses and what it leaves behind. Requests are asynchronous, so a helper in the fixture starts
 * one and runs the event loop until the response arrives; the same loop drives the server. Most
 * tests set a route, fetch it, and compare both the response and the requests the server saw. The
 * second half matters as much as the first, since several rules are about requests that must not
 * be sent.
 */
#include "updates/NetworkUpdateTransport.h"

#include "LoopbackServer.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvint;
using Outcome = UpdateTransport::Response::Outcome;
using namespace std::chrono_literals;

namespace {

// GoogleTest builds a new fixture for each test, so routes, recorded requests and transport state
// do not carry over. The certificate is declared first because both the server and the transport
// are constructed from it.
class Transport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureCoreApplication(); }

    // Turns the callback into a return value. The wait is longer than the request's own deadline
    // by test::patience, so the transport has time to report a time-out itself. If no response
    // comes, the failure is recorded and a default response returned.
    UpdateTransport::Response fetch(const QUrl &url, qint64 maxBytes = 1 << 20,
                                    std::chrono::milliseconds deadline = test::patience, const QString &saveTo = {})
    {
        std::optional<UpdateTransport::Response> response;
        transport.fetch({url, maxBytes, deadline, saveTo},
                        [&](UpdateTransport::Response r) { response = std::move(r); });
        EXPECT_TRUE(test::waitUntil([&] { return response.has_value(); }, deadline + test::patience))
            << url.toString().toStdString();
        return response.value_or(UpdateTransport::Response{});
    }

    // Needs at least one recorded request. The name is matched without regard to case and up to
    // the colon, and trimmed() also removes the '\r' that splitting at '\n' leaves. An absent
    // header and an empty one both give an empty array.
    QByteArray lastRequestHeader(const QByteArray &name) const
    {
        for (const QByteArray &line : server.requests.back().split('\n')) {
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }

    test::TestCertificate tls;
    test::LoopbackServer server{tls};
    NetworkUpdateTransport transport{{{tls.certificate}}};
};

} // namespace

TEST_F(Transport, fetchesABodyAsCorvint)
{
    server.route(QStringLiteral("/feed"), {200, "<rss/>", {}, false, false});
    const UpdateTransport::Response response = fetch(server.url(QStringLiteral("/feed")));
    EXPECT_EQ(response.outcome, Outcome::ok) << response.error.toStdString();
    EXPECT_EQ(response.body, QByteArray("<rss/>"));
    EXPECT_EQ(lastRequestHeader("User-Agent"), QByteArray("Corvint"));
    // The space after the path shows that nothing was added to it, such as a query.
    EXPECT_TRUE(server.requests.back().startsWith("GET /feed "));
}

TEST_F(Transport, statusOutsideSuccessFails)
{
    // 304 is no error in HTTP, but it brings no new body, so it counts as a failure here too.
    for (int status : {404, 500, 304}) {
        server.route(QStringLiteral("/status"), {status, "body", {}, false, false});
        const UpdateTransport::Response response = fetch(server.url(QStringLiteral("/status")));
        EXPECT_EQ(response.outcome, Outcome::failed) << status;
        EXPECT_TRUE(response.body.isEmpty());
    }
}

TEST_F(Transport, followsRedirectsOnlyToTheSameOrigin)
{
    // The second server has the same address and certificate and differs only in its port. That
    // alone makes it another origin, and the refusal cannot come from a certificate the transport
    // does not trust.
    test::LoopbackServer other{tls};
    other.route(QStringLiteral("/feed"), {200, "elsewhere", {}, false, false});
    server.route(QStringLiteral("/feed"), {200, "here", {}, false, false});
    server.route(QStringLiteral("/moved"), {302, {}, {{"Location", server.url("/feed").toEncoded()}}, false, false});
    server.route(QStringLiteral("/away"), {302, {}, {{"Location", other.url("/feed").toEncoded()}}, false, false});
    // This Location is relative, so it has to be resolved against the current URL; it leads back
    // to itself without end.
    server.route(QStringLiteral("/loop"), {302, {}, {{"Location", "/loop"}}, false, false});

    const UpdateTransport::Response moved = fetch(server.url(QStringLiteral("/moved")));
    EXPECT_EQ(moved.outcome, Outcome::ok) << moved.error.toStdString();
    EXPECT_EQ(moved.body, QByteArray("here"));

    const UpdateTransport::Response away = fetch(server.url(QStringLiteral("/away")));
    EXPECT_EQ(away.outcome, Outcome::failed);
    EXPECT_TRUE(other.requests.empty()) << "nothing is asked of another origin";

    const size_t before = server.requests.size();
    EXPECT_EQ(fetch(server.url(QStringLiteral("/loop"))).outcome, Outcome::failed);
    // Six is the first request plus five redirects. Without a limit the loop would go on until the
    // deadline.
    EXPECT_LE(server.requests.size() - before, 6u) << "at most five hops after the first request";
}

TEST_F(Transport, deadlineEndsASilentServer)
{
    server.route(QStringLiteral("/slow"), {200, {}, {}, true, false});
    const auto started = std::chrono::steady_clock::now();
    const UpdateTransport::Response response = fetch(server.url(QStringLiteral("/slow")), 1 << 20, 300ms);
    EXPECT_EQ(response.outcome, Outcome::failed);
    // The limit is far above the 300 ms deadline, so a slow machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "well before any inactivity time-out";
}

TEST_F(Transport, bodiesOverTheCapAreNotTaken)
{
    const QByteArray big(100'000, 'x');
    server.route(QStringLiteral("/stated"), {200, big, {}, false, false});
    // With a stated length the transport can refuse from the header. Without one it has to count
    // the bytes as they arrive, so both ways are tried.
    server.route(QStringLiteral("/unstated"), {200, big, {}, false, true});
    for (const QString &path : {QStringLiteral("/stated"), QStringLiteral("/unstated")}) {
        const UpdateTransport::Response over = fetch(server.url(path), big.size() - 1);
        EXPECT_EQ(over.outcome, Outcome::tooLarge) << path.toStdString();
        EXPECT_TRUE(over.body.isEmpty());
        // The cap is inclusive: 100,000 bytes pass under a cap of 100,000 and fail under 99,999.
        const UpdateTransport::Response exact = fetch(server.url(path), big.size());
        EXPECT_EQ(exact.outcome, Outcome::ok) << path.toStdString() << " " << exact.error.toStdString();
        EXPECT_EQ(exact.body.size(), big.size());
    }
}

// A package goes straight into a new file of its own as it arrives: nothing of it is held in memory, and a body over
// the cap, stated or not, leaves no file behind.
TEST_F(Transport, aBodySavedToAFileStreamsThereAndNeverReplacesAnything)
{
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("package.download"));
    // Three million bytes are well over the cap of 1 << 20 (1,048,576) used for the first fetch,
    // and fit exactly under the cap of the second.
    const QByteArray big(3'000'000, 'p');
    server.route(QStringLiteral("/stated"), {200, big, {}, false, false});
    server.route(QStringLiteral("/unstated"), {200, big, {}, false, true});
    for (const QString &path : {QStringLiteral("/stated"), QStringLiteral("/unstated")}) {
        SCOPED_TRACE(path.toStdString());
        const UpdateTransport::Response over = fetch(server.url(path), 1 << 20, test::patience, saved);
        EXPECT_EQ(over.outcome, Outcome::tooLarge);
        EXPECT_TRUE(over.body.isEmpty());
        // The next fetch saves to the same path and would fail if a partial file were still there.
        EXPECT_FALSE(QFileInfo::exists(saved));

        const UpdateTransport::Response taken = fetch(server.url(path), big.size(), test::patience, saved);
        EXPECT_EQ(taken.outcome, Outcome::ok) << taken.error.toStdString();
        EXPECT_TRUE(taken.body.isEmpty()) << "the body is in the file, not in memory";
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), big);
        // Masks out the owner's bits: nobody but the owner may read or write the package.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions());
        // Frees the path for the next round, since an existing file makes the fetch fail.
        file.remove();
    }

    // Something already at the path, a link included, stays as it was and nothing is fetched.
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
    // The link points to a file that does not exist. QFileInfo::exists follows links and would
    // report the path as free, and an ordinary open for writing would then create the target
    // through the link.
    ASSERT_TRUE(QFile::link(elsewhere, saved));
    const size_t before = server.requests.size();
    // The same route and cap succeeded above, so only the occupied path can make this fail.
    EXPECT_EQ(fetch(server.url(QStringLiteral("/stated")), big.size(), test::patience, saved).outcome, Outcome::failed);
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo(saved).isSymLink());
    EXPECT_EQ(server.requests.size(), before);
}

TEST_F(Transport, plainHttpIsRefusedWithoutConnecting)
{
    // Host, port and path stay those of the running server, and only the scheme changes.
    QUrl plain = server.url(QStringLiteral("/feed"));
    plain.setScheme(QStringLiteral("http"));
    EXPECT_EQ(fetch(plain).outcome, Outcome::failed);
    EXPECT_EQ(server.connections, 0);
}

TEST_F(Transport, keepsAndSendsNoCookies)
{
    // The cookie's path covers the whole server, so a client that kept cookies would send it with
    // the next request.
    server.route(QStringLiteral("/cookie"), {200, "one", {{"Set-Cookie", "session=abc; Path=/"}}, false, false});
    server.route(QStringLiteral("/feed"), {200, "two", {}, false, false});
    ASSERT_EQ(fetch(server.url(QStringLiteral("/cookie"))).outcome, Outcome::ok);
    ASSERT_EQ(fetch(server.url(QStringLiteral("/feed"))).outcome, Outcome::ok);
    // Two requests have to be there before the last one is inspected, or the checks below could be
    // looking at the first.
    ASSERT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(lastRequestHeader("Cookie"), QByteArray());
    EXPECT_FALSE(server.requests.back().toLower().contains("cookie"));
}

TEST_F(Transport, untrustedCertificateFails)
{
    // Built without the test certificate, unlike the fixture's transport, so the self-signed
    // server is unknown to it. The fixture's fetch() uses the other transport, which is why the
    // request is spelled out here.
    NetworkUpdateTransport strict;
    server.route(QStringLiteral("/feed"), {200, "<rss/>", {}, false, false});
    std::optional<UpdateTransport::Response> response;
    strict.fetch({server.url(QStringLiteral("/feed")), 1 << 20, test::patience, {}},
                 [&](UpdateTransport::Response r) { response = std::move(r); });
    // The response is dereferenced below, so the test has to stop here if none came.
    ASSERT_TRUE(test::waitUntil([&] { return response.has_value(); }, 2 * test::patience));
    EXPECT_EQ(response->outcome, Outcome::failed);
    // The certificate is judged during the handshake, before the request is sent, so the server
    // must not have seen even the path.
    EXPECT_TRUE(server.requests.empty());
}
