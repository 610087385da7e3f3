#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace corvint::test {

// How many of this process's descriptors are open on files of /proc/<pid>/.
inline int descriptorsOnFilesOf(pid_t pid)
{
    const std::string prefix = "/proc/" + std::to_string(pid) + "/";
    int count = 0;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && target.string().starts_with(prefix))
            ++count;
    }
    return count;
}

} // namespace corvint::test
