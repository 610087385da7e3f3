/*
 * Tests the limit before calling stat, then lets the set's insertion tell a new folder from a
 * known one.
 */
#include "proc/VisitedFolders.h"

#include <sys/stat.h>

namespace corvint {

bool VisitedFolders::enter(const std::string &path)
{
    struct stat info {};
    if (m_entered.size() >= m_maxFolders || ::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return m_entered.emplace(info.st_dev, info.st_ino).second;
}

} // namespace corvint
