// What answering "who stands behind this file" costs against this machine's package database: one prefetch of up to
// 300 program paths (from /usr/bin, /usr/sbin and /usr/lib/systemd), then the same paths again from the cache.
// Prints the time, how the answers fell, and the peak resident memory of the whole process.
//
// Usage: corvint_run_code_signing [count]

#include "core/CodeSigning.h"

#include <QDir>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>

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
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    QStringList paths;
    for (const char *folder : {"/usr/bin", "/usr/sbin", "/usr/lib/systemd/system", "/usr/lib/systemd"}) {
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
            if (paths.size() < count)
                paths << QString::fromLatin1(folder) + u'/' + name;
        }
    }
    const long before = peakKiB();
    CodeSigning::Cache cache(CodeSigning::packageSource(CodeSigning::PackageSourceOptions::fromEnvironment()));
    QElapsedTimer timer;
    timer.start();
    cache.prefetch(paths);
    const double prefetchMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    std::map<int, int> kinds;
    for (const QString &p : paths)
        ++kinds[int(cache.signature(p).kind)];
    const double cachedMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("paths: %lld\nprefetch: %.1f ms\ncached lookups: %.3f ms\n", static_cast<long long>(paths.size()),
                prefetchMs, cachedMs);
    const char *names[] = {"developer", "system maker", "store", "unidentified", "unsigned", "unreadable"};
    for (const auto &[kind, n] : kinds)
        std::printf("  %s: %d\n", names[kind], n);
    std::printf("peak resident: %ld KiB (before the lookup: %ld KiB)\n", peakKiB(), before);
    return 0;
}
