/*
 * Times four pieces of startup-item work, each apart from the others: indexing unit files,
 * decoding a keyed archive of background items, reading a shared signature cache from several
 * threads, and grouping a startup list. Inputs are synthetic and built ahead of the timed loops,
 * which repeat the work on the same data. The unit tree is made once per process and shared by
 * later calls. Signatures come from stub callbacks, so the cost of real package lookups stays out
 * of the figures. The index and decode loops also compare the result's size with the input's, so a
 * run that loses entries is reported as an error.
 */
#include "core/BackgroundItemsDB.h"
#include "core/CodeSigning.h"
#include "core/LaunchdIndex.h"
#include "core/StartupList.h"
#include "support/KeyedArchiveWriter.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace corvint;

namespace {

// 1,000 units over the five folders, a tenth of them with a sibling timer.
const QTemporaryDir &unitTree()
{
    static QTemporaryDir dir;
    // The initialiser of a function-local static runs once, so the files are written on the first
    // call and later calls reuse them. The directory is declared first because the lambda needs
    // its path.
    static const bool made = [] {
        const std::string root = dir.path().toStdString();
        const char *folders[] = {"/home/ann/.config/systemd/user", "/etc/systemd/user", "/etc/systemd/system",
                                 "/usr/lib/systemd/user", "/usr/lib/systemd/system"};
        for (const char *f : folders)
            std::filesystem::create_directories(root + f);
        for (int i = 0; i < 1000; ++i) {
            const std::string folder = root + folders[i % 5];
            const std::string name = "unit-" + std::to_string(i);
            // The leading dash, the quoted argument and the %h specifier give the command line
            // parser more than a plain path to deal with.
            std::ofstream(folder + "/" + name + ".service")
                << "[Unit]\nDescription=Unit " << i << "\n\n[Service]\nType=simple\nExecStart=-/usr/bin/tool-" << i
                << " --flag \"quoted arg\" %h\nRestart=on-failure\n\n[Install]\nWantedBy=default.target\n";
            // Multiples of ten are also multiples of five, so all 100 timers land in the first
            // folder, beside their services. The index is still expected to hold 1000 entries, one
            // per service.
            if (i % 10 == 0)
                std::ofstream(folder + "/" + name + ".timer") << "[Timer]\nOnCalendar=daily\n";
        }
        return true;
    }();
    (void)made;
    return dir;
}

void BM_UnitIndex1000(benchmark::State &state)
{
    const std::string root = unitTree().path().toStdString();
    // The callback must answer with one signature per path, hence the vector sized from the list.
    // The cache outlives the loop, so its contents carry over between iterations.
    CodeSigning::Cache signing([](const QStringList &paths) {
        return std::vector<CodeSigning::Signature>(std::size_t(paths.size()),
                                                   CodeSigning::Signature::of(CodeSigning::Signature::Kind::apple));
    });
    const LaunchdIndex::UnitOptions options{FsRoot(root), "/home/ann/.config", {"/home/ann", "ann", "1000"}, &signing};
    for (auto _ : state) {
        const auto index = LaunchdIndex::loadUnits(options);
        if (index.size() != 1000)
            state.SkipWithError("wrong unit count");
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_UnitIndex1000)->Unit(benchmark::kMillisecond);

// Records are written first because the storage refers to them by the references collected here.
// The number at both ends of the identifier keeps each distinct: record 7 becomes
// 7.com.acme.agent7.
QByteArray archive(int records)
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
                                 .bundleIdentifier = "com.acme.agent" + n,
                                 .executablePath = "/opt/acme/bin/agent" + n,
                                 .container = "app.acme",
                                 .teamIdentifier = "TEAM",
                                 .url = w.url("file:///etc/agents/" + n + ".plist"),
                                 .associatedBundleIdentifiers = QStringList{"com.acme.app"}}));
    }
    return w.finish(w.storage({{"FFFFEEEE-DDDD-CCCC-BBBB-AAAA00000000", refs}}));
}

void BM_DecodeArchive2000(benchmark::State &state)
{
    const QByteArray data = archive(2000);
    state.counters["bytes"] = double(data.size());
    for (auto _ : state) {
        const auto snapshot = BackgroundItemsDB::parse(data, std::nullopt);
        if (!snapshot || snapshot->records.size() != 2000)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_DecodeArchive2000)->Unit(benchmark::kMillisecond);

void BM_CachedSignatures8x10000(benchmark::State &state)
{
    CodeSigning::Cache cache([](const QStringList &paths) {
        return std::vector<CodeSigning::Signature>(std::size_t(paths.size()), CodeSigning::Signature::developer("D"));
    });
    QStringList paths;
    for (int i = 0; i < 300; ++i)
        paths << QStringLiteral("/usr/bin/tool-%1").arg(i);
    cache.prefetch(paths);
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // The thread index is captured by value because the loop changes it while earlier
            // threads are running.
            threads.emplace_back([&, t] {
                // The offset makes threads ask for different paths at the same step, wrapping at
                // 300: thread 7 at step 295 reads path 2.
                for (int i = 0; i < 10000; ++i)
                    benchmark::DoNotOptimize(cache.signature(paths[(i + t) % paths.size()]));
            });
        }
        for (auto &thread : threads)
            thread.join();
    }
}
// The lookups run on spawned threads, so wall time is measured; the main thread's CPU time would
// leave them out.
BENCHMARK(BM_CachedSignatures8x10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Groups500(benchmark::State &state)
{
    StartupList list;
    for (int i = 0; i < 500; ++i) {
        StartupItem item;
        item.id = QStringLiteral("/etc/systemd/user/item-%1.service").arg(i);
        item.kind = StartupItem::Kind(i % 4);
        item.displayName = QStringLiteral("Item %1").arg(i);
        item.detail = QStringLiteral("Agent %1").arg(i % 13);
        item.publisher = i % 5 ? QStringLiteral("Vendor %1").arg(i % 7) : QStringLiteral("Can't be checked");
        // Items fall into three cases by remainder: an owner app, a vendor key, or neither. Keys
        // repeat so that groups gain several members: items 1, 61 and 121 all get app1.
        if (i % 3 == 0) {
            item.ownerAppPath = QStringLiteral("/opt/app-%1").arg(i % 40);
            item.ownerAppName = QStringLiteral("App %1").arg(i % 40);
        } else if (i % 3 == 1) {
            item.vendorKey = QStringLiteral("app%1").arg(i % 60);
            item.vendorName = QStringLiteral("Vendor %1").arg(i % 60);
        }
        list.items.push_back(item);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(list.groups());
}
BENCHMARK(BM_Groups500)->Unit(benchmark::kMillisecond);

} // namespace
