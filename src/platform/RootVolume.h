#pragma once

#include "proc/FsRoot.h"

#include <QString>
#include <sys/statvfs.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// The filesystem mounted at "/": its size, free space and name.
namespace corvint::RootVolume {

// statvfs(2) or a stand-in for tests; returns 0 on success.
using StatvfsFunction = std::function<int(const char *path, struct statvfs *out)>;

struct VolumeInfo {
    // The filesystem's label, else the base name of the device it was mounted from; empty when neither is known.
    QString name;
    std::uint64_t capacity = 0;
    std::uint64_t available = 0;

    bool operator==(const VolumeInfo &) const = default;
};

// statvfs of the root's "/" (the real statvfs when none is given); nothing when it fails.
std::optional<VolumeInfo> read(const FsRoot &root, const StatvfsFunction &statvfsFunction = {});

// The label of the filesystem mounted at "/", found through /proc/self/mountinfo and udev's device database
// (or /dev/disk/by-label), else the mount source's base name; empty when "/" isn't listed.
QString name(const FsRoot &root);

// A mountinfo field with its octal escapes ("\040" for a space) decoded.
std::string unescapeMountField(std::string_view field);

} // namespace corvint::RootVolume
