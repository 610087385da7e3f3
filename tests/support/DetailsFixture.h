#pragma once

// The All Processes page on a model with fakes, fed one snapshot of processes that each carry one flag: priorities
// from High to Low, a process whose usage the system withheld, one without threads, a described one, one inside a
// bundle that stops responding, pid 412 beside pid 4123 and names and paths that hold "412", and root's daemon.

#include "support/ProcessesFixture.h"

#include "ui/pages/DetailsPage.h"

#include <QThreadPool>

namespace corvint::test {

inline Snapshot detailsSnapshot(Date time = 1.8e9)
{
    std::vector<ProcSample> processes = {
        sample(412, "alpha", "/usr/bin/alpha", 0.10),
        sample(4123, "beta", "/usr/bin/beta", 0.02),
        sample(200, "gamma412", "/usr/bin/gamma", 0.01),
        sample(201, "delta", "/opt/412/delta", 0.0),
        sample(202, "WindowServer", "/usr/libexec/WindowServer", 0.03),
        sample(203, "Safari", CORVINT_FIXTURES "/bundles/Applications/Safari.app/Contents/MacOS/Safari", 0.04),
        sample(300, "rootd", std::nullopt, 0.0, 1),
    };
    const std::int32_t nices[] = {-11, -10, 0, 5, 6, 19, -5};
    for (std::size_t i = 0; i < processes.size(); ++i) {
        processes[i].nice = nices[i];
        processes[i].threads = 4;
        processes[i].cpuTime = 60.0 * static_cast<double>(i + 1);
    }
    processes[1].threads = 0;
    processes[2].memory = 100 << 20; // 10 % of the memory
    processes[3].detailed = false;
    processes[3].cpuTime = 3600;
    processes[5].status = ProcStatus::notResponding;
    ProcSample &daemon = processes[6];
    daemon.uid = 0;
    daemon.user = "root";
    daemon.isCurrentUser = false;
    daemon.diskKnown = false;
    daemon.detailed = false;

    SystemStats system;
    system.memory.total = 1000 * 1024 * 1024;
    return Snapshot(time, 1.0, std::move(processes), {}, system);
}

class DetailsFixture : public TablePageFixture<DetailsPage> {
protected:
    DetailsFixture()
    {
        makeModel();
        ProcessCommands commands = recordingCommands();
        commands.setNice = [this](const ProcessTarget &target, int nice) { return setNice(target, nice); };
        place(std::make_unique<DetailsPage>(*model, std::move(commands),
                                            [this](std::function<void()> work) {
                                                if (runInline)
                                                    work();
                                                else
                                                    QThreadPool::globalInstance()->start(std::move(work));
                                            }),
              detailsSnapshot());
    }

    ~DetailsFixture() override { QThreadPool::globalInstance()->waitForDone(); }

    QStringList selectedPids()
    {
        QStringList pids;
        for (const ProcSample &p : page->selectedProcesses())
            pids << QString::number(p.pid);
        return pids;
    }

    // What ProcessCommands::setNice answers; records each call.
    std::function<ActionResult(const ProcessTarget &, int)> setNice = [](const ProcessTarget &, int) {
        return ActionResult();
    };
    bool runInline = true;
};

} // namespace corvint::test
