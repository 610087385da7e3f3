// Peak resident memory of decoding a background-task database of 2,000 records, beside the time it takes.
//
// Usage: corvint_run_archive_memory [records]

#include "core/BackgroundItemsDB.h"
#include "support/KeyedArchiveWriter.h"

#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

using namespace corvint;

namespace {

long peakKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    const int records = argc > 1 ? std::atoi(argv[1]) : 2000;
    QByteArray data;
    {
        test::KeyedArchiveWriter w;
        std::vector<test::KeyedArchiveWriter::Ref> refs;
        for (int i = 0; i < records; ++i) {
            const QString n = QString::number(i);
            refs.push_back(w.record({.identifier = n + ".com.acme.agent" + n,
                                     .type = 8,
                                     .disposition = 3,
                                     .name = "Agent " + n,
                                     .developerName = "Acme Inc",
                                     .executablePath = "/opt/acme/bin/agent" + n,
                                     .url = w.url("file:///etc/agents/" + n + ".plist"),
                                     .associatedBundleIdentifiers = QStringList{"com.acme.app"}}));
        }
        data = w.finish(w.storage({{"FFFFEEEE-DDDD-CCCC-BBBB-AAAA00000000", refs}}));
    }
    const long before = peakKiB();
    QElapsedTimer timer;
    timer.start();
    const auto snapshot = BackgroundItemsDB::parse(data, std::nullopt);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("archive: %lld bytes, %zu records decoded in %.1f ms\n", static_cast<long long>(data.size()),
                snapshot ? snapshot->records.size() : 0, ms);
    std::printf("peak resident: %ld KiB (before decoding: %ld KiB)\n", peakKiB(), before);
    return snapshot ? 0 : 1;
}
