#pragma once

#include "updates/UpdateTransport.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <vector>

namespace corvint::test {

// Serves fixed answers by address and counts what was asked; answers at once.
class FakeTransport final : public UpdateTransport {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
    };

    void serve(const QUrl &url, QByteArray body, int status = 200) { answers[url] = {status, std::move(body)}; }

    void fetch(const Request &request, std::function<void(Response)> completion) override
    {
        requests.push_back(request);
        const auto found = answers.constFind(request.url);
        if (found == answers.constEnd() || found->status < 200 || found->status > 299)
            return completion({Response::Outcome::failed, {}, QStringLiteral("no answer")});
        if (found->body.size() > request.maxBytes)
            return completion({Response::Outcome::tooLarge, {}, {}});
        if (request.saveTo.isEmpty())
            return completion({Response::Outcome::ok, found->body, {}});
        // As the live transport does: a new file of the caller's naming, never one already there.
        QFile file(request.saveTo);
        const bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                             file.write(found->body) == found->body.size() && file.flush();
        file.close();
        if (!written)
            return completion({Response::Outcome::failed, {}, QStringLiteral("can't write")});
        completion({Response::Outcome::ok, {}, {}});
    }

    int count(const QUrl &url) const
    {
        return int(std::count_if(requests.begin(), requests.end(), [&](const Request &r) { return r.url == url; }));
    }

    QHash<QUrl, Answer> answers;
    std::vector<Request> requests;
};

} // namespace corvint::test
