#include "platform/CgroupFolders.h"

#include "proc/ProcText.h"

#include <algorithm>

namespace corvint {

std::shared_ptr<const CgroupFolders::Folder> CgroupFolders::intern(std::string path, bool appUnit)
{
    const auto it = m_interned.find(path);
    if (it != m_interned.end()) {
        if (auto held = it->second.lock())
            return held;
    }
    // The records of folders no process is in any more go once the map has doubled since the last sweep.
    if (m_interned.size() >= 2 * m_internedAfterSweep + 64) {
        std::erase_if(m_interned, [](const auto &entry) { return entry.second.expired(); });
        m_internedAfterSweep = m_interned.size();
    }
    auto folder = std::make_shared<const Folder>(Folder{path, appUnit});
    m_interned.insert_or_assign(std::move(path), folder);
    return folder;
}

const std::vector<std::int32_t> *CgroupFolders::members(const std::string &path)
{
    const auto [it, fresh] = m_listings.try_emplace(path);
    if (!fresh)
        return it->second.get();
    if (!m_root.readFile(path + (path.ends_with('/') ? "cgroup.procs" : "/cgroup.procs"), m_text))
        return nullptr;
    auto pids = std::make_unique<std::vector<std::int32_t>>();
    std::string_view text = m_text;
    for (std::string_view line; ProcText::nextLine(text, line);) {
        if (std::int32_t pid = 0; ProcText::toExact(line, pid) && pid > 0)
            pids->push_back(pid);
    }
    // The unified hierarchy lists its members in no order.
    std::sort(pids->begin(), pids->end());
    it->second = std::move(pids);
    return it->second.get();
}

bool CgroupFolders::holds(const std::string &path, std::int32_t pid)
{
    const std::vector<std::int32_t> *pids = members(path);
    return pids && std::binary_search(pids->begin(), pids->end(), pid);
}

} // namespace corvint
