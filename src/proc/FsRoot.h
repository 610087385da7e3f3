#pragma once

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

    // The whole file; false (and out left empty) when it cannot be opened or read.
    bool readFile(std::string_view absolute, std::string &out) const;
    std::optional<std::string> readFile(std::string_view absolute) const;

    // The target of a symbolic link, unresolved.
    std::optional<std::string> readLink(std::string_view absolute) const;

    // Names in a folder, without "." and ".."; empty when it cannot be read.
    std::vector<std::string> listDir(std::string_view absolute) const;

    bool exists(std::string_view absolute) const;

private:
    std::string m_root;
};

} // namespace corvint
