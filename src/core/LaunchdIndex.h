#pragma once

#include "core/CodeSigning.h"
#include "core/LaunchdPlist.h"
#include "platform/UnitFiles.h"
#include "proc/FsRoot.h"

#include <QHash>
#include <QString>
#include <optional>

namespace corvint {

// Every launch file of the launch folders, by label; the first file of a label wins, in folder order and then in
// code-point order of the names. Each call reads the folders afresh and keeps nothing.
namespace LaunchdIndex {

using Index = QHash<QString, LaunchdPlist>;

// Property lists of <home>/Library/LaunchAgents, /Library/LaunchAgents, /Library/LaunchDaemons and their
// /System/Library counterparts.
Index loadPlists(const FsRoot &root, const QString &home);

// systemd units of the user's folder, /etc/systemd/user, /etc/systemd/system, /usr/lib/systemd/user and
// /usr/lib/systemd/system. A unit of the last two that a distribution package ships is the system's own.
struct UnitOptions {
    FsRoot root;
    QString configHome;                    // $XDG_CONFIG_HOME
    UnitFiles::Specifiers user;            // %h, %u, %U of the user's units
    CodeSigning::Cache *signing = nullptr; // null: the process-wide cache

    static UnitOptions fromEnvironment();
};
Index loadUnits(const UnitOptions &options);

// The scheduling keys and command of one indexed unit, read from its file (the link's target for a linked unit),
// with the sibling timer of its folder. Nothing when the file can't be read.
std::optional<UnitFiles::Unit> readUnit(const UnitOptions &options, const LaunchdPlist &plist);

// The live index: the systemd units.
Index load();

} // namespace LaunchdIndex

} // namespace corvint
