#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// What root checks before it stops, disables and moves away unit files: that each entry is the unit it names and no
// package's, and that the move can happen. Stopping and disabling go by the unit's name, so a file whose name also
// names a package's unit (an override, a mask, an alias, an instance of a package's template) stays, as does anything
// that is neither a regular file nor a link, which the move could not take.
namespace corvint::UnitRemoval {

// An entry as it was checked.
struct Checked {
    std::string path; // as named, below no root
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
};

struct Check {
    // One line for each reason a removal may not go ahead; empty when all may.
    std::vector<std::string> refusals;
    // Each path's entry, in order. One that is missing stays unrun: its move says why it failed.
    std::vector<Checked> entries;
};

// `paths` are unit files in the removable folders; `root` prefixes them and the package database; the quarantine is
// made ready when nothing else refuses.
Check check(const std::vector<std::string> &paths, const std::string &root, const std::string &quarantine);

// Whether the entry at the path is still the one checked (the same file or link, not replaced since).
bool unchanged(const Checked &entry, const std::string &root);

} // namespace corvint::UnitRemoval
