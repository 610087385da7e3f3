// Peak resident memory (VmHWM) of decoding a background-task database of 2,000 records, beside the time it takes.
//
// Usage: corvint_run_archive_memory [records]

#include "core/BackgroundItemsDB.h"
#include "support/KeyedArchiveWriter.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

using namespace corvint;

namespace {

// The process's peak resident memory since the last reset.
long peakKiB()
{
    std::FILE *f = std::fopen("/proc/self/status", "re");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib;
}

// Starts the peak over from the current resident memory, so the archive's making does not hide its reading.
void resetPeak()
{
    if (std::FILE *f = std::fopen("/proc/self/clear_refs", "we")) {
        std::fputs("5", f);
        std::fclose(f);
    }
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
    resetPeak();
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
