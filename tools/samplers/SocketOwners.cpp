#include "samplers/SocketOwners.h"

#include "proc/ProcText.h"
#include "samplers/ProcReader.h"
#include "samplers/SocketTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace corvint::tools {

namespace {

constexpr std::string_view memoryHeader = "corvint-nettop-memory 4";
constexpr const char *memoryFile = "nettop-memory";
// A memory this large is not one this program wrote.
constexpr off_t memoryLimit = 16 * 1024 * 1024;
// The parents whose lists of children a run reads; each read costs as much as a new process's stat.
constexpr std::size_t maxParents = 8;

// The best holder found so far of each socket asked for.
class Search {
public:
    struct Best {
        std::int32_t pid;
        std::uint64_t startTicks;
        std::int32_t fd;
    };

    // `remembering`: the kernel threads found are kept for later runs, which makes finding them worth a read.
    Search(SocketTable &dir, const std::unordered_set<std::uint64_t> &inodes, bool remembering)
        : m_dir(dir), m_inodes(inodes), m_remembering(remembering)
    {}

    const ProcCounters *info(std::int32_t pid)
    {
        auto [it, fresh] = m_info.try_emplace(pid);
        if (fresh)
            it->second = m_dir.stat(pid);
        return it->second ? &*it->second : nullptr;
    }

    void offer(std::uint64_t inode, std::int32_t pid, std::int32_t fd)
    {
        const ProcCounters *c = info(pid);
        if (!c)
            return; // gone while we looked
        const auto [it, fresh] = best.try_emplace(inode, Best{pid, c->startTicks, fd});
        Best &held = it->second;
        if (!fresh && (c->startTicks > held.startTicks || (c->startTicks == held.startTicks && pid > held.pid)))
            held = Best{pid, c->startTicks, fd};
    }

    void scan(std::int32_t pid)
    {
        // Read before the look: whatever changes the descriptors after it moves the time. A process that has ended
        // since it was listed, as most of a build's soon do, is known so without a look.
        bool ended = false;
        const auto runtime = m_remembering ? m_dir.runtime(pid, &ended) : std::nullopt;
        if (ended)
            looked.insert_or_assign(pid, std::nullopt);
        else
            lookInto(pid, runtime);
    }

    // The same with the process's processor time already read, before this look.
    void lookInto(std::int32_t pid, std::optional<std::uint64_t> runtime)
    {
        bool held = false;
        const SocketTable::Look look = m_dir.sockets(pid, [&](std::int32_t fd, std::uint64_t inode) {
            if (m_inodes.contains(inode)) {
                offer(inode, pid, fd);
                held = true;
            }
            return true;
        });
        std::optional<std::uint64_t> idleAt;
        if (look == SocketTable::Look::gone) {
            // nothing to hand down, nor to remember
        } else if (look != SocketTable::Look::descriptors && m_remembering && isKernelThread(pid)) {
            // remembered as one
        } else if (held || look == SocketTable::Look::refused) {
            handing.insert(pid);
        } else {
            idleAt = runtime;
        }
        looked.insert_or_assign(pid, idleAt);
    }

    // A kernel thread never has a descriptor of its own, nor hands one down (its children are kernel threads, or
    // helpers the kernel starts afresh): once known, it is never looked into again.
    bool isKernelThread(std::int32_t pid)
    {
        const ProcCounters *c = info(pid);
        if (!c || !c->kernelThread)
            return false;
        kernelThreads.insert(pid);
        return true;
    }

    std::unordered_map<std::uint64_t, Best> best;
    // The processes that may have handed a socket asked for to a process they started (SocketOwnerMemory).
    std::unordered_set<std::int32_t> handing;
    std::unordered_set<std::int32_t> kernelThreads;
    // Each process looked into: its processor time before the look when it held nothing asked for and could be read.
    std::unordered_map<std::int32_t, std::optional<std::uint64_t>> looked;

private:
    SocketTable &m_dir;
    const std::unordered_set<std::uint64_t> &m_inodes;
    const bool m_remembering;
    std::unordered_map<std::int32_t, std::optional<ProcCounters>> m_info;
};

SocketOwners findOwners(SocketTable &dir, const std::unordered_set<std::uint64_t> &inodes, SocketOwnerMemory &memory,
                        std::int64_t nowMs, bool forceFull, std::string bootId)
{
    SocketOwners owners;
    if (!dir.ok())
        return owners;
    const bool sameBoot = memory.bootId == bootId;
    bool full = forceFull || !sameBoot || nowMs < memory.fullWalkAt ||
                nowMs - memory.fullWalkAt >= SocketOwners::fullWalkEveryMs;
    // A full look lists /proc again whatever the kernel's task marks say: a process may have become readable since.
    std::vector<std::pair<std::int32_t, std::uint64_t>> processes = dir.processes(full);
    Search search(dir, inodes, !forceFull);
    std::unordered_set<std::uint64_t> unowned;

    const auto listed = [&processes](std::int32_t pid) -> const std::pair<std::int32_t, std::uint64_t> * {
        const auto it =
            std::lower_bound(processes.begin(), processes.end(), std::pair<std::int32_t, std::uint64_t>(pid, 0));
        return it != processes.end() && it->first == pid ? &*it : nullptr;
    };

    // Kernel threads of the last run that are still there, under the same /proc entry.
    const auto knownKernelThread = [&](const std::pair<std::int32_t, std::uint64_t> &process) {
        return sameBoot && std::binary_search(memory.kernelThreads.begin(), memory.kernelThreads.end(), process);
    };
    // The remembered look at a process, when it found it idle.
    const auto idleAt = [&](const std::pair<std::int32_t, std::uint64_t> &process) -> const SocketOwnerMemory::Idle * {
        if (!sameBoot)
            return nullptr;
        const auto it = std::lower_bound(memory.idle.begin(), memory.idle.end(), SocketOwnerMemory::Idle{process, 0});
        return it != memory.idle.end() && it->process == process ? &*it : nullptr;
    };
    // Unless the look at new processes below finds others, the parents remembered that are still there.
    std::vector<std::pair<std::int32_t, std::uint64_t>> parents;
    for (const auto &parent : memory.parents) {
        if (sameBoot && listed(parent.first) && *listed(parent.first) == parent)
            parents.push_back(parent);
    }
    // The processes started since the last run, and whether each has been looked into.
    std::vector<std::int32_t> fresh;
    std::vector<char> looked;
    if (!full && !inodes.empty()) {
        // A process started since the last run may have inherited a socket from before, and started later than any
        // holder of it: from a parent that may have handed one down, whose children are looked into first, their
        // own children then in turn. Under a build's churn most new processes have a parent that held none.
        for (const auto &process : processes) {
            if (!std::binary_search(memory.processes.begin(), memory.processes.end(), process))
                fresh.push_back(process.first);
        }
        for (const auto &process : memory.mayHandDown) {
            if (listed(process.first) && *listed(process.first) == process)
                search.handing.insert(process.first);
        }
        // The parent of many a new process is one that started many before, and lists them: one read for all of
        // them rather than a read of each one's stat.
        std::unordered_map<std::int32_t, std::int32_t> listedParent;
        if (!fresh.empty() && sameBoot) {
            for (const auto &parent : memory.parents) {
                if (listed(parent.first) && *listed(parent.first) == parent)
                    dir.children(parent.first, [&](std::int32_t child) { listedParent.emplace(child, parent.first); });
            }
        }
        looked.assign(fresh.size(), 0);
        std::map<std::int32_t, std::size_t> passedOver; // parent: its new children passed over
        for (bool more = true; more;) {
            more = false;
            passedOver.clear();
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                if (looked[i])
                    continue;
                if (const auto parent = listedParent.find(fresh[i]);
                    parent != listedParent.end() && !search.handing.contains(parent->second)) {
                    ++passedOver[parent->second];
                    continue;
                }
                const ProcCounters *c = search.info(fresh[i]);
                if (c && c->kernelThread) {
                    looked[i] = 1;
                    search.kernelThreads.insert(fresh[i]);
                    continue;
                }
                if (c && listed(c->ppid) && !search.handing.contains(c->ppid)) {
                    ++passedOver[c->ppid];
                    continue;
                }
                looked[i] = 1;
                if (!c)
                    continue; // gone
                const std::size_t handing = search.handing.size();
                search.scan(fresh[i]);
                more = more || search.handing.size() != handing;
            }
        }
        // The parents of most of those passed over, for the next run.
        std::vector<std::pair<std::size_t, std::int32_t>> busiest;
        for (const auto &[parent, count] : passedOver) {
            if (count >= 2)
                busiest.emplace_back(count, parent);
        }
        std::sort(busiest.begin(), busiest.end(), std::greater<>());
        busiest.resize(std::min(busiest.size(), maxParents));
        parents.clear();
        for (const auto &[count, parent] : busiest)
            parents.push_back(*listed(parent));
        std::vector<std::uint64_t> newSockets;
        for (const std::uint64_t inode : inodes) {
            if (const auto h = memory.holders.find(inode); h != memory.holders.end()) {
                const SocketOwnerMemory::Holder &held = h->second;
                const ProcCounters *c = search.info(held.pid);
                if (!c || c->startTicks != held.startTicks || dir.socketAt(held.pid, held.fd) != inode) {
                    // Another process that held it before, and lost to this one, may hold it still.
                    full = true;
                    break;
                }
                search.offer(inode, held.pid, held.fd);
            } else if (memory.unowned.contains(inode)) {
                if (!search.best.contains(inode))
                    unowned.insert(inode);
            } else if (!search.best.contains(inode)) {
                newSockets.push_back(inode);
            }
        }
        if (!full && !newSockets.empty()) {
            // A socket made since the last run is held by the process that made it and by processes started since (all
            // looked at above). The likeliest makers are the processes that held sockets then.
            std::set<std::int32_t> likely;
            for (const auto &[inode, held] : memory.holders) {
                if (const ProcCounters *c = search.info(held.pid); c && c->startTicks == held.startTicks)
                    likely.insert(held.pid);
            }
            for (const std::int32_t pid : likely)
                search.scan(pid);
            const auto unsettled = [&] {
                return std::any_of(newSockets.begin(), newSockets.end(),
                                   [&](std::uint64_t inode) { return !search.best.contains(inode); });
            };
            // Then the new processes passed over above, one of which may have made it.
            if (unsettled()) {
                for (std::size_t i = 0; i < fresh.size(); ++i) {
                    if (!looked[i])
                        search.scan(fresh[i]);
                }
            }
            full = unsettled();
        }
    }
    if (full) {
        search.best.clear();
        search.handing.clear();
        search.looked.clear();
        unowned.clear();
        for (const auto &process : processes) {
            if (knownKernelThread(process)) {
                search.kernelThreads.insert(process.first);
                continue;
            }
            const SocketOwnerMemory::Idle *idle = idleAt(process);
            if (!idle) {
                search.scan(process.first);
                continue;
            }
            // Read once: what tells whether it ran is also the time before the look, when one is due.
            bool ended = false;
            const auto runtime = dir.runtime(process.first, &ended);
            if (!ended && runtime != idle->runtimeNs)
                search.lookInto(process.first, runtime);
        }
        for (const std::uint64_t inode : inodes) {
            if (!search.best.contains(inode))
                unowned.insert(inode);
        }
        memory.fullWalkAt = nowMs;
    }

    memory.bootId = std::move(bootId);
    memory.mayHandDown.clear();
    for (const std::int32_t pid : search.handing) {
        if (const auto *process = listed(pid))
            memory.mayHandDown.push_back(*process);
    }
    std::sort(memory.mayHandDown.begin(), memory.mayHandDown.end());
    // Those known before and still listed, with those found now.
    std::vector<std::pair<std::int32_t, std::uint64_t>> kernelThreads;
    for (const auto &process : processes) {
        if (search.kernelThreads.contains(process.first) || knownKernelThread(process))
            kernelThreads.push_back(process);
    }
    memory.kernelThreads = std::move(kernelThreads);
    std::sort(parents.begin(), parents.end());
    memory.parents = std::move(parents);
    // Those found idle now, with the idle ones of before that this run didn't look into.
    std::vector<SocketOwnerMemory::Idle> idle;
    for (const auto &process : processes) {
        if (const auto it = search.looked.find(process.first); it != search.looked.end()) {
            if (it->second)
                idle.push_back({process, *it->second});
        } else if (const SocketOwnerMemory::Idle *before = idleAt(process)) {
            idle.push_back(*before);
        }
    }
    memory.idle = std::move(idle);
    memory.processes = std::move(processes);
    memory.holders.clear();
    std::vector<std::int32_t> holders;
    for (const auto &[inode, best] : search.best) {
        memory.holders.emplace(inode, SocketOwnerMemory::Holder{best.pid, best.startTicks, best.fd});
        owners.pidOfInode.emplace(inode, best.pid);
        owners.comm[best.pid] = search.info(best.pid)->comm;
        holders.push_back(best.pid);
    }
    // The next run reads each holder's stat again.
    if (!forceFull)
        dir.keepStats(holders);
    memory.unowned = std::move(unowned);
    return owners;
}

} // namespace

std::optional<std::uint64_t> SocketOwners::socketInode(std::string_view link)
{
    constexpr std::string_view prefix = "socket:[";
    if (link.size() <= prefix.size() + 1 || !link.starts_with(prefix) || link.back() != ']')
        return std::nullopt;
    const std::string_view digits = link.substr(prefix.size(), link.size() - prefix.size() - 1);
    std::uint64_t inode = 0;
    if (!ProcText::toExact(digits, inode))
        return std::nullopt;
    return inode;
}

std::string SocketOwners::bootId(const FsRoot &root)
{
    std::string id;
    root.readFile("/proc/sys/kernel/random/boot_id", id);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id.find_first_of(" \n") == std::string::npos ? id : std::string();
}

SocketOwners SocketOwners::find(const FsRoot &root, const std::unordered_set<std::uint64_t> &inodes)
{
    if (inodes.empty())
        return {};
    SocketOwnerMemory scratch;
    SocketTable table(root);
    return findOwners(table, inodes, scratch, 0, true, bootId(root));
}

SocketOwners SocketOwners::find(const FsRoot &root, const std::unordered_set<std::uint64_t> &inodes,
                                SocketOwnerMemory &memory, std::int64_t nowMs)
{
    SocketTable table(root);
    return findOwners(table, inodes, memory, nowMs, false, bootId(root));
}

SocketOwners SocketOwners::find(const FsRoot &root, const std::unordered_set<std::uint64_t> &inodes,
                                SocketOwnerMemory &memory, std::int64_t nowMs, const std::string &bootId)
{
    SocketTable table(root);
    return findOwners(table, inodes, memory, nowMs, false, bootId);
}

SocketOwners SocketOwners::find(SocketTable &table, const std::unordered_set<std::uint64_t> &inodes,
                                SocketOwnerMemory &memory, std::int64_t nowMs, const std::string &bootId)
{
    return findOwners(table, inodes, memory, nowMs, false, bootId);
}

std::string SocketOwnerMemory::text() const
{
    std::string out(memoryHeader);
    out += "\nboot ";
    out += bootId;
    out += "\nwalk " + std::to_string(fullWalkAt) + '\n';
    for (const auto &[pid, inode] : processes)
        out += "p " + std::to_string(pid) + ' ' + std::to_string(inode) + '\n';
    for (const auto &[inode, held] : holders)
        out += "h " + std::to_string(inode) + ' ' + std::to_string(held.pid) + ' ' + std::to_string(held.startTicks) +
               ' ' + std::to_string(held.fd) + '\n';
    for (const std::uint64_t inode : unowned)
        out += "u " + std::to_string(inode) + '\n';
    for (const auto &[pid, inode] : mayHandDown)
        out += "d " + std::to_string(pid) + ' ' + std::to_string(inode) + '\n';
    for (const auto &[pid, inode] : kernelThreads)
        out += "k " + std::to_string(pid) + ' ' + std::to_string(inode) + '\n';
    for (const auto &[pid, inode] : parents)
        out += "c " + std::to_string(pid) + ' ' + std::to_string(inode) + '\n';
    for (const Idle &process : idle)
        out += "i " + std::to_string(process.process.first) + ' ' + std::to_string(process.process.second) + ' ' +
               std::to_string(process.runtimeNs) + '\n';
    return out;
}

std::optional<SocketOwnerMemory> SocketOwnerMemory::parse(std::string_view text)
{
    const auto nextLine = [&text]() -> std::optional<std::string_view> {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos)
            return std::nullopt; // every line ends with one; a cut text doesn't
        const std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        return line;
    };
    // The fields after the line's tag, exactly `count` of them.
    const auto fields = [](std::string_view line, std::size_t count) -> std::optional<std::vector<std::string_view>> {
        std::vector<std::string_view> out;
        std::size_t at = line.find(' ');
        while (at != std::string_view::npos) {
            const std::size_t next = line.find(' ', at + 1);
            out.push_back(line.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
            at = next;
        }
        if (out.size() != count)
            return std::nullopt;
        return out;
    };

    SocketOwnerMemory memory;
    const auto header = nextLine();
    const auto boot = nextLine();
    const auto walk = nextLine();
    if (header != memoryHeader || !boot || !boot->starts_with("boot ") || !walk || !walk->starts_with("walk ") ||
        !ProcText::toExact(walk->substr(5), memory.fullWalkAt))
        return std::nullopt;
    memory.bootId = std::string(boot->substr(5));
    if (memory.bootId.find(' ') != std::string::npos)
        return std::nullopt;
    while (!text.empty()) {
        const auto line = nextLine();
        if (!line || line->size() < 2 || (*line)[1] != ' ')
            return std::nullopt;
        if (line->front() == 'p' || line->front() == 'd' || line->front() == 'k' || line->front() == 'c') {
            const auto f = fields(*line, 2);
            std::pair<std::int32_t, std::uint64_t> process;
            if (!f || !ProcText::toExact((*f)[0], process.first) || !ProcText::toExact((*f)[1], process.second) ||
                process.first <= 0)
                return std::nullopt;
            (line->front() == 'p'   ? memory.processes
             : line->front() == 'd' ? memory.mayHandDown
             : line->front() == 'k' ? memory.kernelThreads
                                    : memory.parents)
                .push_back(process);
        } else if (line->front() == 'h') {
            const auto f = fields(*line, 4);
            std::uint64_t inode = 0;
            Holder held;
            if (!f || !ProcText::toExact((*f)[0], inode) || !ProcText::toExact((*f)[1], held.pid) ||
                !ProcText::toExact((*f)[2], held.startTicks) || !ProcText::toExact((*f)[3], held.fd) || held.pid <= 0 ||
                held.fd < 0 || !memory.holders.emplace(inode, held).second)
                return std::nullopt;
        } else if (line->front() == 'i') {
            const auto f = fields(*line, 3);
            Idle process;
            if (!f || !ProcText::toExact((*f)[0], process.process.first) ||
                !ProcText::toExact((*f)[1], process.process.second) || !ProcText::toExact((*f)[2], process.runtimeNs) ||
                process.process.first <= 0)
                return std::nullopt;
            memory.idle.push_back(process);
        } else if (line->front() == 'u') {
            const auto f = fields(*line, 1);
            std::uint64_t inode = 0;
            if (!f || !ProcText::toExact((*f)[0], inode))
                return std::nullopt;
            memory.unowned.insert(inode);
        } else {
            return std::nullopt;
        }
    }
    std::sort(memory.processes.begin(), memory.processes.end());
    std::sort(memory.mayHandDown.begin(), memory.mayHandDown.end());
    std::sort(memory.kernelThreads.begin(), memory.kernelThreads.end());
    std::sort(memory.parents.begin(), memory.parents.end());
    std::sort(memory.idle.begin(), memory.idle.end());
    return memory;
}

std::optional<std::string> SocketOwnerMemory::privateFolder(const char *runtimeFolder)
{
    const auto ours = [](const std::string &path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
               (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    if (!runtimeFolder || runtimeFolder[0] != '/' || !ours(runtimeFolder))
        return std::nullopt;
    std::string folder = std::string(runtimeFolder) + "/corvint";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!ours(folder))
        return std::nullopt;
    return folder;
}

std::optional<SocketOwnerMemory> SocketOwnerMemory::load(const std::string &folder)
{
    // Not blocking: a named pipe in its place would wait for a writer; it is refused below, as is any other
    // file that isn't plain.
    const int fd = ::open((folder + '/' + memoryFile).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size <= memoryLimit) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    return parse(text);
}

bool SocketOwnerMemory::save(const std::string &folder) const
{
    const std::string final = folder + '/' + memoryFile;
    const std::string temporary = folder + "/." + memoryFile + '.' + std::to_string(::getpid());
    // A file under this name can only be left over from an earlier process with our pid that was ended mid-write.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string content = text();
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const bool written = ::close(fd) == 0 && done == content.size();
    if (!written || ::rename(temporary.c_str(), final.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace corvint::tools
