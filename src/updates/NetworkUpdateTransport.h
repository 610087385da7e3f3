#pragma once

#include "updates/UpdateTransport.h"

#include <QList>
#include <QSslCertificate>

#include <memory>

class QNetworkAccessManager;

namespace corvint {

// The live transport: HTTPS GET with "User-Agent: Corvint", no cookies kept or sent, nothing cached, redirects only
// to the same origin (at most five), a cap on the body, an inactivity time-out and a deadline for the whole request.
// Lives on the thread that makes it, whose event loop must run.
class NetworkUpdateTransport final : public UpdateTransport {
public:
    struct Options {
        // Trusted beside the system's authorities; for tests against a local server.
        QList<QSslCertificate> extraAuthorities;
    };

    explicit NetworkUpdateTransport(Options options = {});
    ~NetworkUpdateTransport() override;

    void fetch(const Request &request, std::function<void(Response)> completion) override;

private:
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace corvint
