#pragma once

#include "core/AutostartLoginItems.h"
#include "core/StartupLoader.h"

#include <QString>

#include <memory>
#include <string>

namespace corvint::test {

// The startup loader set up as on Linux for the user ann (uid 1000, home /home/ann) over a fixture root: units and
// autostart entries read from under the root, the given service-manager tool run for real, no installed apps, and a
// record that starts empty and is not kept. A test replaces what it watches; the signing cache must outlive the
// environment.
inline StartupLoader::Environment unitStartupEnvironment(const std::string &root, const QString &tool,
                                                         CodeSigning::Cache *signing)
{
    const auto options = [root, signing] {
        return LaunchdIndex::UnitOptions{
            FsRoot(root), QStringLiteral("/home/ann/.config"), {"/home/ann", "ann", "1000"}, signing};
    };
    const QString base = QString::fromStdString(root);

    StartupLoader::Environment e;
    e.tool = tool;
    e.uid = QStringLiteral("1000");
    e.home = QStringLiteral("/home/ann");
    e.index = [options] { return LaunchdIndex::loadUnits(options()); };
    e.readKeys = [options](const LaunchdPlist &plist) {
        return StartupLoader::unitKeys(LaunchdIndex::readUnit(options(), plist));
    };
    e.catalog = [] { return std::vector<InstalledApp>{}; };
    e.appAt = [](const QString &) { return std::optional<InstalledApp>(); };
    e.run = [](const QString &program, const QStringList &arguments, double timeout, bool merge) {
        return Shell::run(program, arguments, timeout, merge);
    };
    AutostartEntries::Options autostart;
    autostart.configHome = base + "/home/ann/.config";
    autostart.configDirs = {base + "/etc/xdg"};
    e.loginItems = std::make_shared<AutostartLoginItems>(AutostartEntries(autostart));
    e.readRecord = [] { return std::optional<QString>(); };
    e.writeRecord = [](const QString &) {};
    e.prefetchSignatures = [](const QStringList &) {};
    e.completion.appAt = [](const QString &) { return std::optional<InstalledApp>(); };
    e.completion.signing = signing;
    e.completion.home = QStringLiteral("/home/ann");
    e.completion.searchPath = {QStringLiteral("/nonexistent")};
    return e;
}

} // namespace corvint::test
