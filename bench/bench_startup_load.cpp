// A whole startup load on a synthetic machine: 300 units over the five folders, 150 autostart entries, a service
// tool that lists 400 services and 1,500 processes, then each stage on its own. The tool is a shell script that
// prints prepared answers, so the figures hold the cost of starting four child processes per load.

#include "core/AutostartLoginItems.h"
#include "core/StartupLoader.h"
#include "support/UnitStartupEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

using namespace corvint;

namespace {

// Options and environments made here carry a pointer to the signing cache and paths into the
// temporary directory, so the machine must outlive them.
struct Machine {
    QTemporaryDir dir;
    std::string root;
    std::vector<ProcSample> processes;
    CodeSigning::Cache signing{[](const QStringList &paths) {
        return std::vector<CodeSigning::Signature>(std::size_t(paths.size()),
                                                   CodeSigning::Signature::developer(QStringLiteral("Acme Inc")));
    }};

    Machine()
    {
        root = dir.path().toStdString();
        const char *folders[] = {"/home/ann/.config/systemd/user", "/etc/systemd/user", "/etc/systemd/system",
                                 "/usr/lib/systemd/user", "/usr/lib/systemd/system"};
        for (const char *folder : folders)
            std::filesystem::create_directories(root + folder);
        std::string services;
        std::string overrides;
        for (int i = 0; i < 300; ++i) {
            const std::string name = "unit-" + std::to_string(i);
            const std::string folder = root + folders[i % 5];
            std::ofstream(folder + "/" + name + ".service")
                << "[Service]\nExecStart=/opt/vendor-" << i % 40 << "/bin/" << name
                << " --flag\nRestart=on-failure\n\n[Install]\nWantedBy=default.target\n";
            if (i % 10 == 0)
                std::ofstream(folder + "/" + name + ".timer") << "[Timer]\nOnCalendar=daily\n";
            // Each line has the form of a quoted unit name, an arrow and a state. Every seventh
            // unit is disabled, starting with unit-0 and unit-7.
            overrides += "\t\"" + name + ".service\" => " + (i % 7 == 0 ? "disabled" : "enabled") + "\n";
        }
        // The columns are process id, a dash and the unit name. Every third service has a process
        // id: unit-3 gets 2003, while unit-4 gets 0. Names from unit-300 up have no unit file in
        // the tree, so the tool lists more services than the folders hold.
        for (int i = 0; i < 400; ++i)
            services +=
                "\t\t" + std::to_string(i % 3 == 0 ? 2000 + i : 0) + "\t-\tunit-" + std::to_string(i) + ".service\n";
        std::filesystem::create_directories(root + "/home/ann/.config/autostart");
        std::filesystem::create_directories(root + "/etc/xdg/autostart");
        for (int i = 0; i < 150; ++i) {
            // A third of the entries go to the user's folder and the rest to the system one. File
            // names are unique, so no user entry overrides a system entry of the same name.
            const std::string folder = root + (i % 3 == 0 ? "/home/ann/.config/autostart" : "/etc/xdg/autostart");
            std::ofstream(folder + "/entry-" + std::to_string(i) + ".desktop")
                << "[Desktop Entry]\nType=Application\nName=Entry " << i << "\nExec=/opt/app-" << i << "/run --tray\n";
        }
        std::ofstream(root + "/disabled.txt") << "disabled services = {\n" << overrides << "}\n";
        std::ofstream(root + "/print.txt") << "x = {\n\tservices = {\n" << services << "\t}\n}\n";
        // The script looks only at its first argument, so it gives the same answer whichever
        // domain is asked for. The answers are files read at run time, which keeps its own work
        // down to one cat.
        std::ofstream(root + "/tool") << "#!/bin/sh\ncase \"$1\" in\n  print-disabled) cat '" << root
                                      << "/disabled.txt' ;;\n  print) cat '" << root << "/print.txt' ;;\nesac\n";
        // A file created through a stream has no execute permission, so the tool could not be
        // started without this. The stream is a temporary that has already closed the script by
        // now.
        std::filesystem::permissions(root + "/tool", std::filesystem::perms::owner_all);
        for (int i = 0; i < 1500; ++i) {
            ProcSample sample;
            sample.pid = 3000 + i;
            // The 1,500 processes share 200 paths. Those from app-0 to app-149 match the command
            // of an autostart entry; the other 50 match none.
            sample.path = QString::fromStdString("/opt/app-" + std::to_string(i % 200) + "/run");
            sample.isCurrentUser = i % 4 != 0;
            processes.push_back(sample);
        }
    }

    LaunchdIndex::UnitOptions unitOptions()
    {
        return {FsRoot(root), QStringLiteral("/home/ann/.config"), {"/home/ann", "ann", "1000"}, &signing};
    }

    StartupLoader::Environment environment()
    {
        StartupLoader::Environment e =
            test::unitStartupEnvironment(root, QString::fromStdString(root + "/tool"), &signing);
        // Replaces the environment's record reader with one that returns an empty list as text,
        // which differs from returning no record at all.
        e.readRecord = [] { return std::optional<QString>(QStringLiteral("[]")); };
        return e;
    }
};

// Built on first use and then shared by all the benchmarks below, so the tree is written once and
// the signing cache keeps its contents from one benchmark to the next.
Machine &machine()
{
    static Machine instance;
    return instance;
}

void BM_StartupLoadWhole(benchmark::State &state)
{
    const StartupLoader::Environment environment = machine().environment();
    for (auto _ : state) {
        const StartupList list = StartupLoader::load(machine().processes, true, environment);
        // The tree offers 300 units and 150 autostart entries, so a result below 400 means a whole
        // source or a large part of one was lost.
        if (list.items.size() < 400)
            state.SkipWithError("items missing");
        benchmark::DoNotOptimize(list);
    }
}
// Wall time is used because the load waits for child processes, whose work does not show in this
// thread's CPU time.
BENCHMARK(BM_StartupLoadWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupStageUnitIndex(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LaunchdIndex::loadUnits(machine().unitOptions()));
}
BENCHMARK(BM_StartupStageUnitIndex)->Unit(benchmark::kMillisecond);

void BM_StartupStageFourToolRuns(benchmark::State &state)
{
    const StartupLoader::Environment environment = machine().environment();
    for (auto _ : state) {
        // Two runs of each verb match the four child processes of a whole load, here one after
        // another. The domain can stay the same because the script ignores it.
        for (const char *verb : {"print-disabled", "print-disabled", "print", "print"})
            benchmark::DoNotOptimize(
                Shell::run(environment.tool, {QLatin1String(verb), QStringLiteral("system")}, 10, true));
    }
}
BENCHMARK(BM_StartupStageFourToolRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupStageAutostart150(benchmark::State &state)
{
    // The environment is made before the loop so that only the listing of the two autostart
    // folders is timed.
    const StartupLoader::Environment environment = machine().environment();
    for (auto _ : state)
        benchmark::DoNotOptimize(environment.loginItems->list());
}
BENCHMARK(BM_StartupStageAutostart150)->Unit(benchmark::kMillisecond);

} // namespace
