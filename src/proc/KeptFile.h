#pragma once

#include "proc/FsRoot.h"

#include <string>
#include <string_view>

namespace corvint {

// One file of /proc or /sys read again and again: its descriptor stays open between reads, since the kernel makes
// the text anew on every read from the start. Files elsewhere (fixture trees) are opened for every read, so a
// replaced file is seen. Used on one thread only.
class KeptFile {
public:
    KeptFile(FsRoot root, std::string absolute);
    ~KeptFile();
    KeptFile(const KeptFile &) = delete;
    KeptFile &operator=(const KeptFile &) = delete;

    // The whole text; false (and out left empty) when the file can't be opened or read.
    bool read(std::string &out);

private:
    bool readOpen(std::string &out);
    void close();

    FsRoot m_root;
    std::string m_path;
    int m_fd = -1;
};

} // namespace corvint
