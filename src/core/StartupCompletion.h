#pragma once

#include "core/BackgroundItemRecord.h"
#include "core/CodeSigning.h"
#include "core/InstalledApp.h"
#include "core/LaunchdPlist.h"
#include "core/StartupItem.h"
#include "core/StartupNaming.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvint {

// Completes a loaded startup item with what does not depend on where it came from: script or not, program missing
// or not, names, owning app, publisher and vendor. Runs on the loader's background thread.
namespace StartupCompletion {

// What completion reads of the machine; the defaults are the live ones.
struct Environment {
    StartupNaming::BundleLookup appAt;     // empty: the desktop-entry catalog
    CodeSigning::Cache *signing = nullptr; // null: the process-wide cache
    QString home;                          // empty: the user's home folder
    QStringList searchPath;                // for a desktop entry's bare program; empty: $PATH
};

void finish(StartupItem &item, const std::optional<LaunchdPlist> &plist,
            const std::optional<BackgroundItemRecord> &record, const std::vector<InstalledApp> &apps,
            const std::optional<InstalledApp> &registeringApp, const Environment &environment = {});

// The file begins with "#!". Only a regular file is read, without blocking: a FIFO or a device named as a program is
// no script.
bool isScriptFile(const QString &path);

// The vendor's readable name: the leading words of a hint whose normalised form is the token, else the fallback.
std::optional<QString> vendorName(const std::optional<QString> &token, const std::optional<QString> &fallback,
                                  const QStringList &hints);

} // namespace StartupCompletion

} // namespace corvint
