#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace corvint {

// How the checker fetches the feed and the package, so that a check can run against a substitute.
class UpdateTransport {
public:
    struct Request {
        QUrl url;
        // A body that would grow past this is not taken.
        qint64 maxBytes = 0;
        // For the whole request, redirects included.
        std::chrono::milliseconds deadline{0};
        // Set: the body goes into a new file at this path (made here, never replacing anything, readable by the
        // user alone) as it arrives, instead of into memory; the response's body stays empty, and the file is
        // removed unless the outcome is ok.
        QString saveTo;
    };

    struct Response {
        enum class Outcome {
            ok,
            failed,
            // The body outgrew the request's maxBytes; nothing of it is kept.
            tooLarge,
        };
        Outcome outcome = Outcome::failed;
        QByteArray body;
        // For the log only; the user sees the checker's messages.
        QString error;
    };

    virtual ~UpdateTransport() = default;

    // Calls completion once, on the caller's thread, with the body of a 2xx answer or why there is none.
    virtual void fetch(const Request &request, std::function<void(Response)> completion) = 0;
};

} // namespace corvint
