#include "core/NetTopSampler.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace corvint;

namespace {

// A loopback TCP connection with both ends in this process.
class Loopback {
public:
    Loopback()
    {
        m_server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_server < 0 || ::bind(m_server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(m_server, 1) != 0 || ::getsockname(m_server, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        m_client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_client < 0 || ::connect(m_client, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return;
        m_accepted = ::accept4(m_server, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Loopback()
    {
        for (const int fd : {m_accepted, m_client, m_server}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool connected() const { return m_accepted >= 0; }

    // Sends n bytes one way and reads them on the other end.
    bool transfer(std::size_t n)
    {
        const std::vector<char> out(n, 'x');
        std::vector<char> in(n);
        if (::send(m_client, out.data(), n, 0) != static_cast<ssize_t>(n))
            return false;
        for (std::size_t got = 0; got < n;) {
            const ssize_t r = ::recv(m_accepted, in.data() + got, n - got, 0);
            if (r <= 0)
                return false;
            got += static_cast<std::size_t>(r);
        }
        m_sent += n;
        // Delayed acknowledgements can lag behind the read; wait until the sender has them all.
        return test::pollFor([this] {
            tcp_info info{};
            socklen_t size = sizeof info;
            return ::getsockopt(m_client, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_bytes_acked >= m_sent;
        });
    }

private:
    int m_server = -1, m_client = -1, m_accepted = -1;
    std::uint64_t m_sent = 0;
};

} // namespace

namespace {

// Our children named corvint-nettop, from the children lists of our threads.
int netTopChildren()
{
    int count = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
            if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) &&
                comm.readAll().trimmed() == "corvint-nettop")
                ++count;
        }
    }
    return count;
}

} // namespace

// The only traffic a test may make here is the machine's own, over the loopback interface: the interfaces' figures
// leave that interface out, and so does the real helper, however the helper runs.
TEST(NetTopHelper, realHelperAnswersAndLeavesLoopbackTrafficOut)
{
    const QString program = QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-nettop");
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept helper" : "one run per sample");
        Loopback link;
        ASSERT_TRUE(link.connected());
        ASSERT_TRUE(link.transfer(40000));

        auto net = std::make_unique<NetTopSampler>(kept ? NetTopSampler::requestRunner(program, test::patience)
                                                        : NetTopSampler::programRunner(program, test::patience));
        net->sample(100.0);
        EXPECT_EQ(net->lastTime(), std::optional<Date>(100.0)) << "the helper answered";
        EXPECT_FALSE(net->totals().contains(getpid())) << "both ends over 127.0.0.1";

        ASSERT_TRUE(link.transfer(60000));
        net->sample(102.0);
        EXPECT_EQ(net->lastTime(), std::optional<Date>(102.0));
        EXPECT_FALSE(net->rates().contains(getpid()));

        EXPECT_EQ(netTopChildren(), kept ? 1 : 0);
        net.reset();
        EXPECT_TRUE(test::pollFor([] { return netTopChildren() == 0; })) << "the kept helper ends with its stdin";
    }
}

// Sampling only the machine's figures resets the sampler; a kept helper must not idle on until the next full pass.
TEST(NetTopHelper, aResetEndsTheKeptHelperAndTheNextSampleStartsOne)
{
    const QString program = QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-nettop");
    auto waitFor = [](int children) {
        test::pollFor([children] { return netTopChildren() == children; });
        return netTopChildren();
    };
    int started = 0;
    NetTopSampler net(NetTopSampler::Starter([&] {
        ++started;
        return NetTopSampler::requestRunner(program, test::patience);
    }));
    EXPECT_EQ(netTopChildren(), 0) << "nothing runs before the first sample";
    net.sample(100.0);
    net.sample(101.0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(waitFor(1), 1);
    EXPECT_EQ(net.lastTime(), std::optional<Date>(101.0)) << "the kept helper answered";

    net.reset();
    EXPECT_EQ(waitFor(0), 0) << "the kept helper ends with the reset";
    net.sample(103.0);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(net.lastTime(), std::optional<Date>(103.0));
    EXPECT_EQ(waitFor(1), 1);
}

// With a runtime folder the helper remembers where it found each socket, and runs after the first still answer.
TEST(NetTopHelper, runsWithARememberedRuntimeFolder)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_TRUE(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    const bool hadBefore = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    NetTopSampler net(
        NetTopSampler::programRunner(QStringLiteral(CORVINT_BINARY_DIR "/src/app/corvint-nettop"), test::patience));

    auto first = std::make_unique<Loopback>();
    ASSERT_TRUE(first->connected());
    ASSERT_TRUE(first->transfer(10000));
    net.sample(100.0);
    EXPECT_TRUE(QFile::exists(runtime.path() + QStringLiteral("/corvint/nettop-memory")));
    EXPECT_EQ(net.lastTime(), std::optional<Date>(100.0));

    // The old connection closes and a new one carries the traffic; the remembered run answers as the first did, and
    // the machine's own traffic stays out of it.
    first.reset();
    Loopback second;
    ASSERT_TRUE(second.connected());
    ASSERT_TRUE(second.transfer(30000));
    net.sample(102.0);
    EXPECT_EQ(net.lastTime(), std::optional<Date>(102.0));
    EXPECT_FALSE(net.totals().contains(getpid()));

    if (hadBefore)
        qputenv("XDG_RUNTIME_DIR", before);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
