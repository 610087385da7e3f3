/*
 * Runs one HTTPS GET per fetch() and hands the outcome to the completion, with the body either in
 * memory or streamed into a new file. The handlers of one reply share a Progress: while bytes come
 * in they count them, set a flag that says what went wrong and abort, and the finished handler
 * turns those flags and the HTTP status into the answer. A BodyFile deletes its file when
 * destroyed unless finish() succeeded, which is how a failed fetch gets rid of a partial one.
 */
#include "updates/NetworkUpdateTransport.h"

#include "core/Product.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace corvint {

namespace {

// Limits a silence, not the whole transfer: a body that keeps trickling in is stopped by the
// deadline timer in fetch() instead.
constexpr int inactivityMs = 60'000;
constexpr int maxRedirects = 5;

// A jar that keeps nothing and offers nothing, so no request carries state from an earlier one.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// The file a body streams into: made exclusively, never through a link, and removed again unless finished.
class BodyFile {
public:
    // Null when the path already exists or can't be opened. No BodyFile is built then, so its
    // destructor can't delete a file that was there before.
    static std::unique_ptr<BodyFile> create(const QString &path)
    {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return nullptr;
        return std::unique_ptr<BodyFile>(new BodyFile(native, fd));
    }
    ~BodyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept)
            ::unlink(m_path.constData());
    }
    BodyFile(const BodyFile &) = delete;
    BodyFile &operator=(const BodyFile &) = delete;

    bool write(const QByteArray &bytes)
    {
        // A write may take fewer bytes than offered: if 6 of 10 are taken, the next turn offers
        // the 4 from offset 6. An interrupted call took nothing and is repeated.
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, std::size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            done += n;
        }
        return true;
    }

    // On disk and closed: the file stays.
    bool finish()
    {
        // The exchange sets m_fd to -1 even if close() fails, so the destructor doesn't close the
        // descriptor twice. If fsync() fails, close() is skipped here and left to the destructor,
        // which also removes the file.
        const bool ok = ::fsync(m_fd) == 0 && ::close(std::exchange(m_fd, -1)) == 0;
        m_kept = ok;
        return ok;
    }

private:
    BodyFile(QByteArray path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    QByteArray m_path;
    int m_fd = -1;
    bool m_kept = false;
};

struct Progress {
    QByteArray body;
    std::unique_ptr<BodyFile> file; // set: the body goes here, not into `body`
    // Counted apart from body.size(), since `body` stays empty when the bytes go to a file.
    qint64 received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    bool timedOut = false;
    bool answered = false;

    // False once the body outgrows the cap or can't be written.
    bool take(const QByteArray &more, qint64 maxBytes)
    {
        // Checked before anything is stored, and the cap itself is allowed: with a cap of 100 and
        // 90 received, 10 more pass and 11 don't.
        if (received + more.size() > maxBytes) {
            tooLarge = true;
            body.clear();
            return false;
        }
        received += more.size();
        if (!file) {
            body += more;
            return true;
        }
        writeFailed = !file->write(more);
        return !writeFailed;
    }
};

} // namespace

NetworkUpdateTransport::NetworkUpdateTransport(Options options)
    : m_options(std::move(options)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    // The manager takes ownership of the jar and deletes it.
    m_manager->setCookieJar(new NoCookies(m_manager.get()));
    m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

NetworkUpdateTransport::~NetworkUpdateTransport() = default;

void NetworkUpdateTransport::fetch(const Request &request, std::function<void(Response)> completion)
{
    // This failure, like the one for the body's file below, calls the completion before fetch()
    // returns, so a caller must be ready for it by then.
    if (request.url.scheme() != QLatin1String("https")) {
        completion({Response::Outcome::failed, {}, QStringLiteral("not an HTTPS address")});
        return;
    }

    QNetworkRequest get(request.url);
    get.setHeader(QNetworkRequest::UserAgentHeader, Product::name());
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    get.setMaximumRedirectsAllowed(maxRedirects);
    get.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    get.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    get.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    get.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    get.setTransferTimeout(inactivityMs);
    if (!m_options.extraAuthorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(tls.caCertificates() + m_options.extraAuthorities);
        get.setSslConfiguration(tls);
    }

    // Each handler holds a share, so the state and its open file last as long as the reply's
    // connections need them.
    auto progress = std::make_shared<Progress>();
    // The file comes before the request, so nothing is sent when there is nowhere to put the body.
    if (!request.saveTo.isEmpty()) {
        progress->file = BodyFile::create(request.saveTo);
        if (!progress->file) {
            completion({Response::Outcome::failed, {}, QStringLiteral("the file for the body can't be made")});
            return;
        }
    }
    QNetworkReply *reply = m_manager->get(get);
    const qint64 maxBytes = request.maxBytes;

    // A child of the reply, so it goes when the reply does and can't fire on a deleted one.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, progress] {
        // Set before the abort, because abort() emits finished, whose handler reads the flag.
        progress->timedOut = true;
        reply->abort();
    });
    deadline->start(request.deadline);

    // A stated size over the cap ends the request before its body arrives; the running count catches the rest.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, progress, maxBytes] {
        // Only a success status counts here, so a long error page is still reported by its HTTP
        // status and not as too large. A reply without a stated length passes.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isSuccess(status) && length.isValid() && length.toLongLong() > maxBytes) {
            progress->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, progress, maxBytes] {
        if (progress->tooLarge || progress->writeFailed)
            return;
        if (!progress->take(reply->readAll(), maxBytes))
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, progress, maxBytes, completion] {
        // The reply is still emitting this signal, so it can't be deleted on the spot.
        reply->deleteLater();
        if (progress->answered)
            return;
        progress->answered = true;
        // Takes what arrived since the last readyRead. This may itself set tooLarge or
        // writeFailed, so the flags are looked at only afterwards.
        if (!progress->tooLarge && !progress->writeFailed && reply->error() == QNetworkReply::NoError)
            progress->take(reply->readAll(), maxBytes);
        auto fail = [&](Response::Outcome outcome, const QString &why) {
            // Removes the partial file before the caller hears of the failure.
            progress->file.reset();
            completion({outcome, {}, why});
        };
        // The flags come before reply->error(), since an abort leaves an error of its own that
        // would hide the reason for it.
        if (progress->tooLarge)
            return fail(Response::Outcome::tooLarge, QStringLiteral("the body is larger than expected"));
        if (progress->writeFailed)
            return fail(Response::Outcome::failed, QStringLiteral("the body couldn't be written"));
        if (progress->timedOut)
            return fail(Response::Outcome::failed, QStringLiteral("the request took too long"));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The status is 0 when no HTTP answer came, as when the connection fails; the network
        // error is told then.
        if (reply->error() != QNetworkReply::NoError)
            return fail(Response::Outcome::failed,
                        status ? QStringLiteral("HTTP status %1").arg(status) : reply->errorString());
        if (!isSuccess(status))
            return fail(Response::Outcome::failed, QStringLiteral("HTTP status %1").arg(status));
        // Synced and closed before success is reported, so the completion can open or rename the
        // file at once.
        if (progress->file && !progress->file->finish())
            return fail(Response::Outcome::failed, QStringLiteral("the body couldn't be written"));
        completion({Response::Outcome::ok, std::move(progress->body), {}});
    });
}

} // namespace corvint
