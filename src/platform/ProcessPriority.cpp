/*
 * Sets a process's nice value by listing its threads under /proc and calling setpriority on each,
 * since on Linux that call reaches a single thread.
 */
#include "platform/ProcessPriority.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <sys/resource.h>

namespace corvint::ProcessPriority {

std::vector<qint32> threadIds(qint32 pid, const FsRoot &root)
{
    std::vector<qint32> tids;
    if (pid < 1)
        return tids;
    for (const std::string &name : root.listDir("/proc/" + std::to_string(pid) + "/task")) {
        qint32 tid = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), tid);
        // The whole name has to be a positive number that fits a qint32; other entries are
        // skipped.
        if (ec == std::errc() && end == name.data() + name.size() && tid > 0)
            tids.push_back(tid);
    }
    std::sort(tids.begin(), tids.end());
    const auto own = std::find(tids.begin(), tids.end(), pid);
    // Moves the pid to the front and keeps the rest sorted: for pid 50, 12 40 50 60 becomes 50 12
    // 40 60.
    if (own != tids.end())
        std::rotate(tids.begin(), own, own + 1);
    return tids;
}

int setNice(qint32 pid, int nice, const FsRoot &root)
{
    if (pid < 2)
        return EINVAL;
    const auto tids = threadIds(pid, root);
    if (tids.empty())
        return ESRCH;
    // Stays false when each listed thread ended before its turn, which is then reported like a
    // vanished process.
    bool anySet = false;
    for (const qint32 tid : tids) {
        if (::setpriority(PRIO_PROCESS, id_t(tid), nice) == 0) {
            anySet = true;
            continue;
        }
        // A thread that ended meanwhile is no refusal; a refusal applies to every thread alike.
        if (errno != ESRCH)
            return errno;
    }
    return anySet ? 0 : ESRCH;
}

} // namespace corvint::ProcessPriority
