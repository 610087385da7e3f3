#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvint {

// Every read of /proc, /sys or /etc goes through one of these, so tests can point the real readers at a small
// fixture tree. Paths given to it are absolute ("/proc/stat") and taken below the root.
class FsRoot {
public:
    explicit FsRoot(std::string root = "/");

    const std::string &root() const { return m_root; }
    bool isSystemRoot() const { return m_root == "/"; }

    // The real path of an absolute path below the root.
    std::string path(std::string_view absolute) const;

    // Files of the kernel's folders are small; the few larger outside files (package lists, hardware names) say
    // their own limit.
    static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

    // The whole file, read as an outside file (OutsideFile: a regular file only, at most maxBytes); false (and out
    // left empty) when it is refused or cannot be read.
    bool readFile(std::string_view absolute, std::string &out, std::size_t maxBytes = kMaxFileBytes) const;
    std::optional<std::string> readFile(std::string_view absolute, std::size_t maxBytes = kMaxFileBytes) const;

    // The target of a symbolic link, unresolved.
    std::optional<std::string> readLink(std::string_view absolute) const;

    // Names in a folder, without "." and ".."; empty when it cannot be read.
    std::vector<std::string> listDir(std::string_view absolute) const;

    bool exists(std::string_view absolute) const;

private:
    std::string m_root;
};

} // namespace corvint
