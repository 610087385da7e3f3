/*
 * Builds snapshots for successive ticks in which the processes stay the same and some of their
 * figures move. Pids, names, owners and paths depend on the position in the list alone, while the
 * tick shifts CPU, memory and the snapshot's time. The fixture adds a row store to the quiet
 * model, reading the same private settings.
 */
#pragma once

// Synthetic snapshots of many processes and a quiet model with the row store, for the declarative pages'
// benchmarks.
#include "QuietModel.h"

#include "ui/declarative/processes/ProcessesStore.h"

#include <memory>

namespace corvint::bench {

inline constexpr std::uint32_t kMe = 1000;

inline ProcSample make(std::int32_t pid, std::int32_t ppid, const QString &name, std::int32_t responsible,
                       std::uint32_t uid, std::optional<QString> path, int tick)
{
    ProcSample s(pid, ppid, uid, uid == kMe ? QStringLiteral("me") : QStringLiteral("root"), name, std::move(path),
                 responsible, 1.7e9 + pid, false, uid == kMe, true);
    // The tick shifts the remainder, so each process changes a little from one tick to the next:
    // pid 10 goes from 0.003 at tick 0 to 0.004 at tick 1, and its memory from 10 to 11 MiB. The
    // figures without the tick stay constant.
    s.cpu = 0.001 * ((pid + tick) % 7);
    s.cpuTime = pid * 0.5;
    s.memory = std::uint64_t((pid + tick) % 97) << 20;
    s.diskWriteRate = (pid % 5) * 4096.0;
    s.diskWriteTotal = std::uint64_t(pid) << 12;
    s.netInTotal = std::uint64_t(pid % 13) << 10;
    s.energyImpact = (pid % 11) * 0.7;
    s.energyTotal = pid * 0.01;
    s.threads = 1 + pid % 9;
    return s;
}

// 30 apps of 10 processes each, then daemons of about 570 distinct programs (copies of one program fold into one
// group), half of them the user's.
inline Snapshot synthetic(int count, int tick)
{
    Snapshot snap;
    snap.time = 1.7e9 + tick;
    std::int32_t next = 3;
    snap.processes.push_back(make(1, 0, "systemd", 1, 0, QStringLiteral("/usr/lib/systemd/systemd"), tick));
    snap.processes.push_back(make(2, 0, "kthreadd", 2, 0, std::nullopt, tick));
    for (int a = 0; a < 30; ++a) {
        const QString folder = QStringLiteral("/usr/lib/app%1").arg(a);
        const std::int32_t appPid = next++;
        snap.processes.push_back(make(appPid, 1, QStringLiteral("app%1").arg(a), appPid, kMe, folder + "/app", tick));
        AppInfo info;
        info.pid = appPid;
        info.name = QStringLiteral("App %1").arg(a);
        info.bundleID = QStringLiteral("app%1").arg(a);
        info.bundlePath = folder;
        snap.apps.push_back(info);
        for (int i = 0; i < 9; ++i) {
            const std::int32_t pid = next++;
            snap.processes.push_back(
                make(pid, 1, QStringLiteral("helper%1").arg(i), appPid, kMe, folder + "/helper", tick));
        }
    }
    while (int(snap.processes.size()) < count) {
        const std::int32_t pid = next++;
        // Because 570 is even, pid % 570 has the same parity as pid, so all copies of one program
        // get the same owner below: pids 575 and 1145 are both daemon5 and both the user's.
        const QString name = QStringLiteral("daemon%1").arg(pid % 570);
        snap.processes.push_back(make(pid, 1, name, pid, pid % 2 ? kMe : 0, "/usr/bin/" + name, tick));
    }
    SystemStats &s = snap.system;
    s.cpu.total = 0.2 + 0.01 * tick;
    s.cpu.perCore.assign(8, 0.2);
    s.memory.total = 16ull << 30;
    s.memory.app = 6ull << 30;
    s.processCount = count;
    return snap;
}

struct Fixture : QuietModel {
    std::unique_ptr<ProcessesStore> store;

    // The base class is built first, so the model exists when its settings are handed to the
    // store; on destruction the store goes before the model.
    Fixture() { store = std::make_unique<ProcessesStore>(model->defaults()); }
};

} // namespace corvint::bench
