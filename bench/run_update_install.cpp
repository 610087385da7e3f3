// What "Install version …" costs the main thread with a package at the download cap (64 MiB): the time install()
// spends reading and verifying the staged file, and the peak resident memory that adds, which shows the package is
// held once.
//
// Usage: corvint_run_update_install [megabytes]

#include "core/ManualClock.h"
#include "platform/SettingsStore.h"
#include "support/DebianPackages.h"
#include "support/SigningKey.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace corvint;

namespace {

// Returns the number after the given field name, in KiB, or -1 when the file cannot be opened or
// no line matches.
long statusKiB(const char *field)
{
    std::FILE *f = std::fopen("/proc/self/status", "re");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        // The colon in the format has to follow the name directly, so "VmRSS" matches "VmRSS:
        // 1234 kB" and yields 1234, but not a longer name that merely starts the same way.
        if (std::strncmp(line, field, length) == 0 && std::sscanf(line + length, ": %ld kB", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib;
}

void resetPeak()
{
    // Writing 5 here makes the kernel lower VmHWM to the current resident size. Without it the
    // peak would still include the memory used to build the package. If the file cannot be opened,
    // the old peak stays.
    if (std::FILE *f = std::fopen("/proc/self/clear_refs", "we")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 64;
    // MiB to bytes: 64 << 20 is 67,108,864.
    const qint64 size = megabytes << 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Corvint-2.0.deb"));
    test::SigningKey key;
    AppcastItem item;
    item.build = 2;
    item.shortVersion = QStringLiteral("2.0");
    {
        // Both byte arrays are destroyed at the end of this block, before the baseline is read, so
        // install() is not measured with them still held.
        QByteArray data(qsizetype(size), 'p');
        for (qsizetype i = 0; i < data.size(); i += 4096)
            data[i] = char(i / 4096);
        const QByteArray package = test::DebianPackages::package(QStringLiteral("corvint"), item.shortVersion, data);
        // Signature and length cover the finished package, not just its payload, since the verify
        // step below is given the whole file.
        item.edSignature = key.signBase64(package);
        item.length = package.size();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size()) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    const auto publicKey = AppcastSignature::publicKey(key.publicBase64());

    SettingsStore store(dir.filePath(QStringLiteral("settings.json")));
    ManualClock clock;
    UpdateController::Operations ops;
    // Answers at once with the staged file, with no download.
    ops.check = [&](std::function<void(UpdateResult)> done) { done(UpdateResult::ready(item, path)); };
    ops.clock = &clock;
    // Drops the callback, so nothing scheduled runs during the measurement.
    ops.schedule = [](Date, std::function<void()>) {};
    int opened = 0;
    ops.open = [&](const QString &) { return ++opened > 0; };
    // The same test the live updater hands to its controller.
    ops.verify = [&](const QString &package, const AppcastItem &it) {
        return UpdateChecker::stagedPackageIsIntact(package, it, publicKey, it.length, QStringLiteral("1.0"));
    };
    UpdateController controller(ops, store);
    controller.checkNow();

    // The order matters: reset the peak, take the baseline, then install, so that peak minus
    // baseline is what install() added.
    resetPeak();
    const long before = statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    const bool installed = controller.install();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const long peak = statusKiB("VmHWM");
    std::printf("package           %lld MiB\n", static_cast<long long>(megabytes));
    std::printf("install()         %s, opened %d\n", installed ? "true" : "false", opened);
    std::printf("main-thread time  %.1f ms (%.0f MiB/s)\n", ms, double(megabytes) / (ms / 1000));
    // Both readings are in KiB: 65,536 added for a 64 MiB package prints 64.0 MiB and 1.00 x.
    std::printf("peak added        %.1f MiB (%.2f x the package)\n", double(peak - before) / 1024,
                double(peak - before) / 1024 / double(megabytes));
    return installed ? 0 : 1;
}
