#pragma once

// The Processes page on a model with fakes, fed one snapshot of a small desktop: an editor app with three processes,
// an accessory app, a lone process of pid 123, a group led by a zombie, two copies of one program folded into a
// "same:" group, and a root daemon whose storage counters were refused.

#include "support/TablePageFixture.h"

#include "ui/pages/ProcessesPage.h"

#include <memory>

namespace corvint::test {

inline ProcSample sample(std::int32_t pid, const QString &name, std::optional<QString> path, double cpu,
                         std::int32_t ppid = 1, std::int32_t responsible = 0)
{
    ProcSample p(pid, ppid, 1000, "me", name, std::move(path), responsible ? responsible : pid, 1.7e9 + pid, false,
                 true, true);
    p.cpu = cpu;
    p.memory = std::uint64_t(pid) * 1024 * 1024;
    return p;
}

inline Snapshot desktopSnapshot(Date time = 1.8e9)
{
    std::vector<ProcSample> processes = {
        sample(100, "editor", "/opt/editor/editor", 0.30),
        sample(101, "editor-helper", "/opt/editor/helper", 0.05, 100),
        sample(102, "renderer", "/opt/editor/libexec/renderer", 0.02, 100),
        sample(123, "backupd", "/usr/lib/backupd/backupd", 0.045),
        sample(150, "notes", "/usr/bin/notes", 0.01),
        sample(300, "reaper", "/usr/bin/reaper", 0.0),
        sample(301, "reaper-child", "/usr/bin/reaper-child", 0.20, 300, 300),
        sample(400, "worker", "/usr/bin/worker", 0.03),
        sample(401, "worker", "/usr/bin/worker", 0.01),
        sample(500, "sysd", "/usr/sbin/sysd", 0.06),
    };
    processes[5].status = ProcStatus::zombie;
    ProcSample &daemon = processes[9];
    daemon.uid = 0;
    daemon.user = "root";
    daemon.isCurrentUser = false;
    daemon.diskKnown = false;

    AppInfo editor;
    editor.pid = 100;
    editor.name = "Editor";
    editor.bundlePath = "/opt/editor";
    AppInfo notes;
    notes.pid = 150;
    notes.name = "Notes";
    notes.kind = AppInfo::Kind::accessory;

    SystemStats system;
    system.cpu.total = 0.42;
    system.memory.total = 1000 * 1024 * 1024;
    system.memory.app = 300 * 1024 * 1024;
    system.memory.wired = 100 * 1024 * 1024;
    system.memory.compressed = 50 * 1024 * 1024;
    system.memory.pressureLevel = 1;
    system.disk.readRate = 1024 * 1024;
    system.disk.writeRate = 1024 * 1024;
    system.gpu.utilization = 0.25;
    system.networks = {NetworkInterfaceStats("eth0", "Ethernet", NetworkInterfaceStats::Kind::ethernet)};
    system.networks[0].sendRate = 125000;
    system.networks[0].receiveRate = 0;
    return Snapshot(time, 1.0, std::move(processes), {editor, notes}, system);
}

class ProcessesFixture : public TablePageFixture<ProcessesPage> {
protected:
    ProcessesFixture()
    {
        makeModel();
        place(std::make_unique<ProcessesPage>(*model, recordingCommands()), desktopSnapshot());
    }
};

} // namespace corvint::test
