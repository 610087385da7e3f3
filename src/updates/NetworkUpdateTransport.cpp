#include "updates/NetworkUpdateTransport.h"

#include "core/Product.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace corvint {

namespace {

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

} // namespace

NetworkUpdateTransport::NetworkUpdateTransport(Options options)
    : m_options(std::move(options)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setCookieJar(new NoCookies(m_manager.get()));
    m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

NetworkUpdateTransport::~NetworkUpdateTransport() = default;

void NetworkUpdateTransport::fetch(const Request &request, std::function<void(Response)> completion)
{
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

    QNetworkReply *reply = m_manager->get(get);
    struct Progress {
        QByteArray body;
        bool tooLarge = false;
        bool timedOut = false;
        bool answered = false;
    };
    auto progress = std::make_shared<Progress>();
    const qint64 maxBytes = request.maxBytes;

    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, progress] {
        progress->timedOut = true;
        reply->abort();
    });
    deadline->start(request.deadline);

    // A stated size over the cap ends the request before its body arrives; the running count catches the rest.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, progress, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isSuccess(status) && length.isValid() && length.toLongLong() > maxBytes) {
            progress->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, progress, maxBytes] {
        if (progress->tooLarge)
            return;
        const QByteArray more = reply->readAll();
        if (progress->body.size() + more.size() > maxBytes) {
            progress->tooLarge = true;
            progress->body.clear();
            reply->abort();
            return;
        }
        progress->body += more;
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, progress, maxBytes, completion] {
        reply->deleteLater();
        if (progress->answered)
            return;
        progress->answered = true;
        if (!progress->tooLarge && reply->error() == QNetworkReply::NoError) {
            const QByteArray rest = reply->readAll();
            if (progress->body.size() + rest.size() > maxBytes)
                progress->tooLarge = true;
            else
                progress->body += rest;
        }
        if (progress->tooLarge) {
            completion({Response::Outcome::tooLarge, {}, QStringLiteral("the body is larger than expected")});
            return;
        }
        if (progress->timedOut) {
            completion({Response::Outcome::failed, {}, QStringLiteral("the request took too long")});
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            completion({Response::Outcome::failed,
                        {},
                        status ? QStringLiteral("HTTP status %1").arg(status) : reply->errorString()});
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!isSuccess(status)) {
            completion({Response::Outcome::failed, {}, QStringLiteral("HTTP status %1").arg(status)});
            return;
        }
        completion({Response::Outcome::ok, std::move(progress->body), {}});
    });
}

} // namespace corvint
