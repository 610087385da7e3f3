#pragma once

#include <sys/types.h>

#include <cstddef>
#include <set>
#include <string>
#include <utility>

namespace corvint {

// The folders a walk that follows links has entered, by device and inode: a link back to a folder on the way, or to
// one entered before, is never entered again, so two links to "." can't make a walk endless. A walk also stops
// entering folders after the most it may take, so a link to "/" costs a bounded look around, not the whole disk.
class VisitedFolders {
public:
    explicit VisitedFolders(std::size_t maxFolders = 1000) : m_maxFolders(maxFolders) {}

    // True the first time the folder at the path (links followed) is entered; false when it is no folder, was
    // entered before, or the walk has entered its most.
    bool enter(const std::string &path);

private:
    std::set<std::pair<dev_t, ino_t>> m_entered;
    std::size_t m_maxFolders;
};

} // namespace corvint
