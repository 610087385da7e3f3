#pragma once

#include "core/BackgroundItemsSnapshot.h"
#include "proc/FsRoot.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace corvint {

// Reads the system's background-task database (a keyed archive), read only and afresh on every call. Linux has no
// such database: the live reader answers that there is none, and the startup engine works from its other sources.
namespace BackgroundItemsDB {

// Whether this system keeps a background-task database at all.
inline constexpr bool hasBackgroundTaskDatabase = false;

inline const QString kFolder = QStringLiteral("/private/var/db/com.apple.backgroundtaskmanagement");

struct Options {
    FsRoot root;
    QString folder = kFolder;
    std::function<std::optional<QString>()> currentUserIdentifier;
};

// "BackgroundItems-v<number>.btm" with the highest number; of equal numbers the first listed.
std::optional<QString> newestDatabase(const FsRoot &root, const QString &folder = kFolder);

std::optional<BackgroundItemsSnapshot> parse(const QByteArray &data, const std::optional<QString> &userIdentifier);

std::optional<BackgroundItemsSnapshot> load(const Options &options);

// The live database: none on this system.
std::optional<BackgroundItemsSnapshot> load();
bool isReadable();
// The current user's identifier in the database; this system has none to give.
std::optional<QString> currentUserIdentifier();

} // namespace BackgroundItemsDB

} // namespace corvint
