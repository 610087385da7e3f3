#pragma once

// Writes a small /proc tree (and the cgroup folders it points at) below a folder, in the kernel's formats, so the
// real readers run on processes a test makes up and changes between passes.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

namespace corvint::test {

struct FakeProcess {
    std::int32_t pid = 100;
    std::string comm = "proc";
    char state = 'S';
    std::int32_t ppid = 1;
    std::uint32_t flags = 0x00400100;
    std::int32_t nice = 0;
    std::string utime = "0"; // text, so a test can write one the reader must refuse
    std::uint64_t stime = 0;
    std::int64_t threads = 1;
    std::uint64_t startTicks = 1000;
    std::uint32_t uid = 0;
    std::optional<std::uint64_t> rssAnonKb = 0;
    std::optional<std::uint64_t> vmSwapKb = 0;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> io = std::pair<std::uint64_t, std::uint64_t>{0, 0};
    std::optional<std::string> exe = "/usr/bin/proc";
    std::string cmdline = std::string("proc\0", 5);
    std::string cgroup = "0::/\n";
};

class FakeProc {
public:
    explicit FakeProc(std::filesystem::path root) : m_root(std::move(root))
    {
        std::filesystem::create_directories(m_root / "proc");
        // Its users are the tree's own: root only, unless a test writes more.
        file("etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    }

    const std::filesystem::path &root() const { return m_root; }

    void setBootTime(std::int64_t seconds)
    {
        file("proc/stat", "cpu  1 2 3 4\nbtime " + std::to_string(seconds) + "\n");
    }

    // /proc/meminfo with only its swap lines; without it a reader can't tell whether swap is in use.
    void setSwap(std::uint64_t totalKb, std::uint64_t freeKb) const
    {
        file("proc/meminfo",
             "MemTotal:       16000000 kB\nSwapCached:            0 kB\nSwapTotal:       " + std::to_string(totalKb) +
                 " kB\nSwapFree:        " + std::to_string(freeKb) + " kB\nZswap:                 0 kB\n");
    }

    void file(const std::filesystem::path &relative, const std::string &text) const
    {
        const auto path = m_root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    static std::string statLine(const FakeProcess &p)
    {
        const std::string n = std::to_string(p.nice);
        std::string line = std::to_string(p.pid) + " (" + p.comm + ") " + p.state + " " + std::to_string(p.ppid) +
                           " 1 1 0 -1 " + std::to_string(p.flags) + " 10 0 0 0 " + p.utime + " " +
                           std::to_string(p.stime) + " 0 0 20 " + n + " " + std::to_string(p.threads) + " 0 " +
                           std::to_string(p.startTicks) + " 1000000 100 18446744073709551615 1 1 0 0 0 0 0\n";
        return line;
    }

    static std::string statusText(const FakeProcess &p)
    {
        const std::string u = std::to_string(p.uid);
        std::string text = "Name:\t" + p.comm + "\nUmask:\t0022\nState:\t" + p.state + " (x)\nTgid:\t" +
                           std::to_string(p.pid) + "\nPPid:\t" + std::to_string(p.ppid) + "\nUid:\t" + u + "\t" + u +
                           "\t" + u + "\t" + u + "\nGid:\t0\t0\t0\t0\nFDSize:\t64\n";
        if (p.rssAnonKb)
            text += "VmRSS:\t  99999 kB\nRssAnon:\t " + std::to_string(*p.rssAnonKb) + " kB\nRssFile:\t  5000 kB\n";
        if (p.vmSwapKb)
            text += "VmSwap:\t " + std::to_string(*p.vmSwapKb) + " kB\n";
        text += "Threads:\t" + std::to_string(p.threads) + "\nSigQ:\t0/1000\n";
        return text;
    }

    // In pages: resident (anonymous plus 300 pages of files), shared (those 300), as statm has them; all 0 for a
    // process without memory of its own.
    static std::string statmText(const FakeProcess &p)
    {
        if (!p.rssAnonKb)
            return "0 0 0 0 0 0 0\n";
        const std::uint64_t anon = *p.rssAnonKb * 1024 / static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        return "90000 " + std::to_string(anon + 300) + " 300 20 0 5000 0\n";
    }

    void write(const FakeProcess &p) const
    {
        const std::filesystem::path dir = m_root / "proc" / std::to_string(p.pid);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::string rel = "proc/" + std::to_string(p.pid) + "/";
        file(rel + "stat", statLine(p));
        file(rel + "status", statusText(p));
        file(rel + "statm", statmText(p));
        if (p.io)
            file(rel + "io", "rchar: 5\nwchar: 6\nsyscr: 1\nsyscw: 1\nread_bytes: " + std::to_string(p.io->first) +
                                 "\nwrite_bytes: " + std::to_string(p.io->second) + "\ncancelled_write_bytes: 0\n");
        if (p.exe)
            std::filesystem::create_symlink(*p.exe, dir / "exe");
        file(rel + "cmdline", p.cmdline);
        file(rel + "cgroup", p.cgroup);
    }

    void remove(std::int32_t pid) const { std::filesystem::remove_all(m_root / "proc" / std::to_string(pid)); }

private:
    std::filesystem::path m_root;
};

} // namespace corvint::test
