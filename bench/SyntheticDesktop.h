/*
 * Builds a process snapshot stage by stage: two root processes, then apps with their helpers,
 * kernel workers, and daemons until the list reaches the wanted count. One pid counter runs
 * through the later stages, so pids are unique and rising, and each process's figures are computed
 * from its pid. The random generator starts from a fixed seed, so the same count gives the same
 * desktop and runs can be compared.
 */
#pragma once

// A desktop's worth of processes for the benchmarks of the model and the pages: 30 apps with helpers joined by
// responsibility, parent chains or install folder; kernel threads; the user's and the system's daemons, some of them
// copies of one program. About 600 groups at 2,000 processes.
#include "core/Snapshot.h"

#include <random>

namespace corvint::SyntheticDesktop {

constexpr std::uint32_t kMe = 1000;

inline ProcSample make(std::int32_t pid, std::int32_t ppid, const QString &name, std::int32_t responsible,
                       std::uint32_t uid, std::optional<QString> path)
{
    ProcSample s(pid, ppid, uid, uid == kMe ? QStringLiteral("me") : QStringLiteral("root"), name, std::move(path),
                 responsible, 1.7e9 + pid, false, uid == kMe, true);
    s.cpu = 0.001 * (pid % 7);
    s.memory = std::uint64_t(pid % 97) << 20;
    s.threads = 1 + pid % 9;
    return s;
}

inline Snapshot synthetic(int count)
{
    std::mt19937 rng(7);
    Snapshot snap;
    snap.time = 1.7e9;
    std::int32_t next = 3;
    snap.processes.push_back(make(1, 0, "systemd", 1, 0, QStringLiteral("/usr/lib/systemd/systemd")));
    snap.processes.push_back(make(2, 0, "kthreadd", 2, 0, std::nullopt));
    for (int a = 0; a < 30; ++a) {
        const QString folder = QStringLiteral("/usr/lib/app%1").arg(a);
        const std::int32_t appPid = next++;
        snap.processes.push_back(make(appPid, 1, QStringLiteral("app%1").arg(a), appPid, kMe, folder + "/app"));
        AppInfo info;
        info.pid = appPid;
        info.name = QStringLiteral("App %1").arg(a);
        info.bundleID = QStringLiteral("app%1").arg(a);
        info.bundlePath = folder;
        snap.apps.push_back(info);
        std::int32_t parent = appPid;
        // At 2,000 processes this gives 2000 * 2 / 5 / 30 - 1 = 25 helpers per app, so the apps
        // take 780 entries. A small count makes the bound zero or negative and the app stays
        // alone.
        for (int i = 0; i < count * 2 / 5 / 30 - 1; ++i) {
            const std::int32_t pid = next++;
            const QString name = QStringLiteral("helper%1").arg(i % 6);
            if (i % 3 == 0) {
                // Tied to the app by the responsible pid; its parent is pid 1.
                snap.processes.push_back(make(pid, 1, name, appPid, kMe, folder + "/" + name));
            } else if (i % 3 == 1) {
                // Tied by parents alone: i = 1 hangs from the app, i = 4 from the process made at
                // i = 1, and so on down the chain.
                snap.processes.push_back(make(pid, parent, name, pid, kMe, "/usr/bin/" + name));
                parent = pid;
            } else {
                // With pid 1 as parent and itself as responsible, only the path under the app's
                // folder ties this one to it.
                snap.processes.push_back(make(pid, 1, name, pid, kMe, folder + "/lib/" + name));
            }
        }
    }
    for (int i = 0; i < count * 3 / 20; ++i)
        snap.processes.push_back(make(next++, 2, QStringLiteral("kworker/%1:%2").arg(i % 8).arg(i % 3), 2, 0, {}));
    static const char *const names[] = {"bash", "python3", "node", "sshd", "cron", "dbus-daemon", "agetty", "git"};
    // At 2,000, 2 + 780 + 300 entries exist by now and 918 are added; nothing is added if the
    // earlier stages already reach the count.
    while (int(snap.processes.size()) < count) {
        const std::int32_t pid = next++;
        const std::uint32_t uid = rng() % 5 < 3 ? kMe : 0;
        const QString name = rng() % 5 < 2 ? QString::fromUtf8(names[rng() % 8]) : QStringLiteral("daemon%1").arg(pid);
        snap.processes.push_back(make(pid, 1, name, pid, uid, "/usr/bin/" + name));
    }

    SystemStats &s = snap.system;
    s.cpu.total = 0.2;
    s.cpu.perCore.assign(8, 0.2);
    s.memory.total = 16ull << 30;
    s.memory.app = 6ull << 30;
    for (const char *n : {"lo", "eth0", "wlan0"})
        s.networks.emplace_back(n, n, NetworkInterfaceStats::Kind::other);
    s.processCount = count;
    s.threadCount = count * 4;
    return snap;
}

} // namespace corvint::SyntheticDesktop
