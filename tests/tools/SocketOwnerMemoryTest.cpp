#include "samplers/SocketOwners.h"
#include "samplers/SocketTable.h"
#include "support/FakeProc.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace corvint;
using namespace corvint::tools;

namespace {

using Owners = std::unordered_map<std::uint64_t, std::int32_t>;

// A writable /proc whose processes hold sockets, for runs of the owner search one after another.
class SocketTree {
public:
    SocketTree() : m_dir(makeFolder()), m_proc(m_dir) { m_proc.setBootTime(1000); }
    ~SocketTree() { std::filesystem::remove_all(m_dir); }

    FsRoot root() const { return FsRoot(m_dir); }
    const std::string &folder() const { return m_dir; }

    void process(std::int32_t pid, std::uint64_t startTicks, std::int32_t parent = 1, bool kernelThread = false)
    {
        test::FakeProcess p;
        p.pid = pid;
        p.ppid = parent;
        p.comm = "p" + std::to_string(pid);
        p.startTicks = startTicks;
        if (kernelThread)
            p.flags |= 0x00200000;
        m_proc.write(p);
        std::filesystem::create_directories(fdDir(pid));
        // The parent lists the children it started, as the kernel's list does.
        if (std::filesystem::exists(std::filesystem::path(m_dir) / "proc" / std::to_string(parent)))
            listChildren(parent, std::to_string(pid) + ' ');
        if (kernelThread)
            return;
        // Descriptors that are no sockets are passed over.
        std::filesystem::create_symlink("/dev/null", fdDir(pid) / "0");
        std::filesystem::create_symlink("pipe:[77]", fdDir(pid) / "1");
    }
    // Another process under the same pid. Its /proc entry is made while the old one still exists, so the two
    // can't share an inode number, as they can't in the kernel's /proc.
    void replace(std::int32_t pid, std::uint64_t startTicks)
    {
        const auto old = std::filesystem::path(m_dir) / "proc" / (std::to_string(pid) + ".old");
        std::filesystem::rename(std::filesystem::path(m_dir) / "proc" / std::to_string(pid), old);
        process(pid, startTicks);
        std::filesystem::remove_all(old);
    }
    void hold(std::int32_t pid, int fd, std::uint64_t inode)
    {
        std::filesystem::create_symlink("socket:[" + std::to_string(inode) + "]", fdDir(pid) / std::to_string(fd));
    }
    void release(std::int32_t pid, int fd) { std::filesystem::remove(fdDir(pid) / std::to_string(fd)); }
    void listChildren(std::int32_t pid, const std::string &text)
    {
        const auto task = std::filesystem::path(m_dir) / "proc" / std::to_string(pid) / "task" / std::to_string(pid);
        std::filesystem::create_directories(task);
        std::ofstream(task / "children", std::ios::app) << text;
    }
    void end(std::int32_t pid) { m_proc.remove(pid); }

private:
    static std::string makeFolder()
    {
        char folder[] = "/tmp/corvint-sockets-XXXXXX";
        return ::mkdtemp(folder) ? folder : "/nonexistent";
    }
    std::filesystem::path fdDir(std::int32_t pid) const
    {
        return std::filesystem::path(m_dir) / "proc" / std::to_string(pid) / "fd";
    }

    std::string m_dir;
    test::FakeProc m_proc;
};

// Searches run after run, each with the memory the one before left, read back through its text as the next run
// of the program reads it.
struct RememberingSearch {
    const SocketTree &tree;
    const std::unordered_set<std::uint64_t> &inodes;
    SocketOwnerMemory memory;
    std::int64_t now = 50'000;

    Owners run(std::int64_t later)
    {
        now += later;
        const Owners found = SocketOwners::find(tree.root(), inodes, memory, now).pidOfInode;
        memory = SocketOwnerMemory::parse(memory.text()).value();
        return found;
    }
};

// A holder of socket 1001 (300) and a build's make that holds none (301), searched run after run.
struct HolderAndMake {
    HolderAndMake()
    {
        tree.process(300, 100);
        tree.process(301, 200);
        tree.hold(300, 3, 1001);
    }

    SocketTree tree;
    std::unordered_set<std::uint64_t> inodes{1001};
    RememberingSearch search{tree, inodes, {}};
};

} // namespace

// Run after run with the memory of the one before, the search finds what a look through every process finds,
// except for a socket handed to a process that was already running, which counts after the next full look at the
// latest.
TEST(SocketOwnerMemory, runsWithMemoryAgreeWithAFullLook)
{
    SocketTree tree;
    tree.process(300, 100);
    tree.process(301, 200);
    tree.process(302, 300);
    tree.hold(300, 3, 1001);
    tree.hold(300, 4, 1002);
    tree.hold(301, 5, 1002); // inherited: 301 started later
    tree.hold(301, 6, 1003);
    std::unordered_set<std::uint64_t> inodes{1001, 1002, 1003, 5555};

    RememberingSearch search{tree, inodes, {}};
    SocketOwnerMemory &memory = search.memory;
    const auto run = [&](std::int64_t later = 2'000) { return search.run(later); };
    const auto fullLook = [&] { return SocketOwners::find(tree.root(), inodes).pidOfInode; };

    EXPECT_EQ(run(), (Owners{{1001, 300}, {1002, 301}, {1003, 301}}));
    EXPECT_EQ(run(), fullLook());
    EXPECT_EQ(memory.unowned, (std::unordered_set<std::uint64_t>{5555}));

    struct Step {
        const char *what;
        std::function<void()> change;
        Owners expected;
    };
    const Step steps[] = {
        {"a new process inherits sockets and is their latest holder",
         [&] {
             tree.process(303, 400);
             tree.hold(303, 3, 1001);
             tree.hold(303, 4, 5555);
         },
         {{1001, 303}, {1002, 301}, {1003, 301}, {5555, 303}}},
        {"the latest holder ends; the one before it still holds the socket",
         [&] { tree.end(303); },
         {{1001, 300}, {1002, 301}, {1003, 301}}},
        {"a remembered holder closes a shared socket",
         [&] { tree.release(301, 5); },
         {{1001, 300}, {1002, 300}, {1003, 301}}},
        {"a holder makes a new socket",
         [&] {
             tree.hold(301, 7, 1004);
             inodes.insert(1004);
         },
         {{1001, 300}, {1002, 300}, {1003, 301}, {1004, 301}}},
        {"a process that held none makes one",
         [&] {
             tree.hold(302, 3, 1005);
             inodes.insert(1005);
         },
         {{1001, 300}, {1002, 300}, {1003, 301}, {1004, 301}, {1005, 302}}},
        {"another process takes a holder's pid",
         [&] {
             tree.replace(301, 500);
             tree.hold(301, 3, 1003);
         },
         {{1001, 300}, {1002, 300}, {1003, 301}, {1005, 302}}},
        {"a socket is gone", [&] { inodes.erase(1001); }, {{1002, 300}, {1003, 301}, {1005, 302}}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(run(), step.expected);
        EXPECT_EQ(step.expected, fullLook());
        EXPECT_EQ(run(), step.expected) << "and again, from what that run remembered";
    }

    // Handed over (as a descriptor passed between processes) to a process that was running before.
    tree.hold(300, 9, 5555);
    EXPECT_FALSE(run().contains(5555)) << "looked for only among new processes and the holders";
    EXPECT_EQ(run(SocketOwners::fullWalkEveryMs).at(5555), 300);

    // Memory from another boot, or from a clock that went back, is not used.
    tree.hold(302, 9, 6666);
    inodes.insert(6666);
    run();
    tree.hold(302, 10, 7777);
    memory.unowned.insert(7777);
    memory.bootId = "another-boot";
    inodes.insert(7777);
    EXPECT_EQ(run().at(7777), 302);
    tree.hold(302, 11, 8888);
    memory.unowned.insert(8888);
    inodes.insert(8888);
    EXPECT_EQ(run(-10'000).at(8888), 302);
}

// Under a build's churn most new processes have a parent that held no socket asked for: those are looked into only
// for a socket that the holders from before and the other new processes don't hold, while the children of a holder,
// and theirs in turn, are looked into at once.
TEST(SocketOwnerMemory, newProcessesAreLookedIntoWhenTheirParentMayHaveHandedThemASocket)
{
    HolderAndMake scene;
    SocketTree &tree = scene.tree;
    std::unordered_set<std::uint64_t> &inodes = scene.inodes;
    RememberingSearch &search = scene.search;
    SocketOwnerMemory &memory = search.memory;
    const auto run = [&](std::int64_t later = 2'000) { return search.run(later); };
    EXPECT_EQ(run(), (Owners{{1001, 300}}));
    const std::int64_t walked = memory.fullWalkAt;

    tree.process(400, 300, 300); // the holder's child, with the socket
    tree.hold(400, 3, 1001);
    tree.process(390, 400, 400); // and its child, under a lower pid (pids wrap)
    tree.hold(390, 3, 1001);
    tree.process(500, 500, 301); // started last, but its parent held none: only a passed descriptor gives it one
    tree.hold(500, 3, 1001);
    EXPECT_EQ(run(), (Owners{{1001, 390}})) << "the latest of the holder's line";
    EXPECT_EQ(memory.fullWalkAt, walked);

    tree.process(501, 600, 301);
    tree.hold(501, 4, 1002);
    inodes.insert(1002);
    EXPECT_EQ(run(), (Owners{{1001, 390}, {1002, 501}})) << "a socket it made itself is found among the new processes";
    EXPECT_EQ(memory.fullWalkAt, walked) << "without a look through every process";

    const Owners everything{{1001, 500}, {1002, 501}};
    EXPECT_EQ(SocketOwners::find(tree.root(), inodes).pidOfInode, everything);
    EXPECT_EQ(run(SocketOwners::fullWalkEveryMs), everything) << "the next full look finds the passed one";
}

TEST(SocketOwnerMemory, textsThatAreNotExactlyAMemoryAreRefused)
{
    SocketOwnerMemory memory;
    memory.bootId = "b20ba87a-5964-4717-9039-649e837bb09f";
    memory.fullWalkAt = 4216334;
    memory.processes = {{1, 3287}, {2, 1198}, {4000, 18446744073709551615u}};
    memory.holders = {{1001, {300, 100, 3}}, {1002, {301, 200, 5}}};
    memory.unowned = {5555, 6666};
    memory.mayHandDown = {{1, 3287}, {300, 4123}};
    memory.kernelThreads = {{2, 1198}};
    memory.parents = {{1, 3287}, {4000, 18446744073709551615u}};
    memory.idle = {{{1, 3287}, 18446744073709551615u}, {{4000, 7}, 0}};
    EXPECT_EQ(SocketOwnerMemory::parse(memory.text()), memory);
    EXPECT_EQ(SocketOwnerMemory::parse(SocketOwnerMemory().text()), SocketOwnerMemory());

    const std::string good =
        "corvint-nettop-memory 4\nboot x\nwalk 5\np 1 2\nh 9 1 2 3\nu 7\nd 1 2\nk 1 2\nc 1 2\ni 1 2 3\n";
    ASSERT_TRUE(SocketOwnerMemory::parse(good).has_value());
    for (const char *bad : {
             "",
             "corvint-nettop-memory 3\nboot x\nwalk 5\n", // an older program's
             "corvint-nettop-memory 4\nwalk 5\n",
             "corvint-nettop-memory 4\nboot x y\nwalk 5\n",
             "corvint-nettop-memory 4\nboot x\nwalk soon\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\np 1\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\np 1 2 3\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\nh 9 1 2\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\nh 9 1 2 3\nh 9 4 5 6\n", // one inode, two holders
             "corvint-nettop-memory 4\nboot x\nwalk 5\nh 9 -1 2 3\nu 7\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\nu 7x\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\nd 0 2\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\nk 1\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\nc 1 2 3\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\nq 7\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\ni 1 2\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\ni 0 2 3\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\ni 1 2 -3\n",
             "corvint-nettop-memory 4\nboot x\nwalk 5\nu 7", // cut short
             "corvint-nettop-memory 4\nboot x\nwalk 5\n\n",
         })
        EXPECT_EQ(SocketOwnerMemory::parse(bad), std::nullopt) << bad;
}

// The memory lives in a folder of this user's runtime folder that no one else may write to, and is read only from
// a plain file of this user's.
TEST(SocketOwnerMemory, keptOnlyInAPrivateFolder)
{
    char made[] = "/tmp/corvint-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const std::string runtime = made;

    EXPECT_EQ(SocketOwnerMemory::privateFolder(nullptr), std::nullopt);
    EXPECT_EQ(SocketOwnerMemory::privateFolder("relative/folder"), std::nullopt);
    EXPECT_EQ(SocketOwnerMemory::privateFolder((runtime + "/missing").c_str()), std::nullopt);
    const auto folder = SocketOwnerMemory::privateFolder(made);
    ASSERT_EQ(folder, runtime + "/corvint");
    struct stat st {};
    ASSERT_EQ(::stat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(SocketOwnerMemory::load(*folder), std::nullopt);
    SocketOwnerMemory memory;
    memory.bootId = "b";
    memory.holders = {{1001, {300, 100, 3}}};
    ASSERT_TRUE(memory.save(*folder));
    EXPECT_EQ(SocketOwnerMemory::load(*folder), memory);
    ASSERT_EQ(::stat((*folder + "/nettop-memory").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        std::ofstream(*folder + "/nettop-memory", std::ios::trunc) << "corvint-nettop-memory 2\nboot b\n";
    }
    EXPECT_EQ(SocketOwnerMemory::load(*folder), std::nullopt) << "a damaged memory is no memory";

    // A link put in its place is not followed.
    std::filesystem::remove(*folder + "/nettop-memory");
    {
        std::ofstream(runtime + "/elsewhere") << memory.text();
    }
    std::filesystem::create_symlink(runtime + "/elsewhere", *folder + "/nettop-memory");
    EXPECT_EQ(SocketOwnerMemory::load(*folder), std::nullopt);
    // Nor is a named pipe waited on.
    std::filesystem::remove(*folder + "/nettop-memory");
    ASSERT_EQ(::mkfifo((*folder + "/nettop-memory").c_str(), 0600), 0);
    EXPECT_EQ(SocketOwnerMemory::load(*folder), std::nullopt);

    ::chmod(folder->c_str(), 0770);
    EXPECT_EQ(SocketOwnerMemory::privateFolder(made), std::nullopt) << "writable by its group";
    ::chmod(folder->c_str(), 0700);
    ::chmod(made, 0777);
    EXPECT_EQ(SocketOwnerMemory::privateFolder(made), std::nullopt) << "a runtime folder anyone may write to";
    ::chmod(made, 0700);

    if (::geteuid() == 0) {
        // Another user's folders are not ours, even where we may write.
        const std::string seen = test::runAsNobody([&runtime] {
            std::string out = SocketOwnerMemory::privateFolder(runtime.c_str()) ? "used" : "refused";
            char own[] = "/tmp/corvint-nobody-XXXXXX";
            if (!::mkdtemp(own))
                return out + " no-folder";
            out += SocketOwnerMemory::privateFolder(own) ? " own-used" : " own-refused";
            std::filesystem::remove_all(own);
            return out;
        });
        EXPECT_EQ(seen, "refused own-used");
    }
    std::filesystem::remove_all(runtime);
}

// A kernel thread has no descriptors of its own: once seen, it is not looked into again, while its pid is its.
TEST(SocketOwnerMemory, kernelThreadsAreLookedIntoOnce)
{
    SocketTree tree;
    tree.process(2, 10, 0, true);
    tree.process(50, 150, 2, true); // started after 300: it would hold the socket if it could
    tree.process(300, 100);
    tree.hold(300, 3, 1001);
    std::unordered_set<std::uint64_t> inodes{1001};
    RememberingSearch search{tree, inodes, {}};
    EXPECT_EQ(search.run(0), (Owners{{1001, 300}}));
    EXPECT_EQ(search.memory.kernelThreads.size(), 2u);

    // What a kernel thread can't do shows whether it was looked into.
    tree.hold(50, 3, 1001);
    EXPECT_EQ(search.run(SocketOwners::fullWalkEveryMs), (Owners{{1001, 300}})) << "a full look passes it over";
    tree.replace(50, 200);
    tree.hold(50, 3, 1001);
    EXPECT_EQ(search.run(SocketOwners::fullWalkEveryMs), (Owners{{1001, 50}}))
        << "another process under its pid is looked into";
    EXPECT_EQ(search.memory.kernelThreads.size(), 1u);
}

// The new processes of a parent that started several before are passed over through its list of children, without
// a read of each one's stat; a child it doesn't list (one that ended while the list was read may push another out
// of it) is read as before.
TEST(SocketOwnerMemory, newProcessesOfABusyParentAreKnownFromItsListOfChildren)
{
    HolderAndMake scene;
    SocketTree &tree = scene.tree;
    RememberingSearch &search = scene.search;
    EXPECT_EQ(search.run(0), (Owners{{1001, 300}}));
    tree.process(500, 300, 301);
    tree.process(501, 300, 301);
    tree.process(502, 300, 300);
    EXPECT_EQ(search.run(2'000), (Owners{{1001, 300}}));
    const auto &memory = search.memory;
    ASSERT_EQ(memory.parents.size(), 1u);
    EXPECT_EQ(memory.parents.front().first, 301) << "it started two of the new processes passed over";

    // A stat that says otherwise than the list shows which of the two was read.
    tree.process(503, 500, 300);                  // the later of the two
    tree.listChildren(301, "503 x 12a 0 -4 504"); // what isn't a pid with its space is passed over
    tree.hold(503, 3, 1001);
    tree.process(504, 400, 300);
    tree.hold(504, 3, 1001);
    const Owners found = search.run(2'000);
    EXPECT_EQ(found, (Owners{{1001, 504}})) << "503 is 301's by its list; 504, cut short there, is read";
}

// A table kept from run to run lists /proc again only when the kernel's task marks moved, or for a full look; a new
// process moves the last pid the kernel gave, and one that inherits a holder's socket is found at the next run.
TEST(SocketOwnerMemory, aKeptTableListsAgainOnlyWhenTheKernelMadeATask)
{
    SocketTree tree;
    tree.process(300, 100);
    tree.hold(300, 3, 1001);
    const auto proc = std::filesystem::path(tree.folder()) / "proc";
    const auto marks = [&](const std::string &text) { std::ofstream(proc / "loadavg") << text; };
    marks("0.1 0.2 0.3 1/80 300\n");
    std::filesystem::create_directory_symlink(std::to_string(::getpid()), proc / "self");
    const std::unordered_set<std::uint64_t> inodes{1001};
    SocketTable table(tree.root());
    SocketOwnerMemory memory;
    std::int64_t now = 50'000;
    const auto run = [&](std::int64_t later = 2'000) {
        now += later;
        return SocketOwners::find(table, inodes, memory, now, "boot").pidOfInode;
    };
    EXPECT_EQ(run(), (Owners{{1001, 300}}));
    EXPECT_TRUE(table.listedLast());
    EXPECT_EQ(run(), (Owners{{1001, 300}}));
    EXPECT_FALSE(table.listedLast()) << "nothing moved";

    // What the marks say before the holder's child starts and after, where only what moved shows the new process.
    struct Step {
        const char *what;
        const char *before, *after;
        std::int64_t later = 2'000;
    };
    const Step steps[] = {
        {"the last pid moved", "0.1 0.2 0.3 1/80 300\n", "0.1 0.2 0.3 1/80 301\n"},
        {"the count of tasks moved (the pids came round)", "0.1 0.2 0.3 1/80 301\n", "0.1 0.2 0.3 1/81 301\n"},
        {"neither, but a full look is due", "0.1 0.2 0.3 1/81 301\n", "0.1 0.2 0.3 1/81 301\n",
         SocketOwners::fullWalkEveryMs},
        {"no marks", "0.1 0.2 0.3\n", "0.1 0.2 0.3\n"},
        {"marks that are no numbers", "0.1 0.2 0.3 1/8x 301\n", "0.1 0.2 0.3 1/8x 301\n"},
    };
    std::int32_t pid = 400;
    std::uint64_t started = 200;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        marks(step.before);
        run();
        // The holder's child inherits its socket, and started after it.
        tree.process(++pid, ++started, 300);
        tree.hold(pid, 3, 1001);
        marks(step.after);
        EXPECT_EQ(run(step.later), (Owners{{1001, pid}}));
        EXPECT_TRUE(table.listedLast());
        tree.end(pid);
    }

    // A /proc of another pid namespace, whose last pid the marks don't give, is listed every time.
    std::filesystem::remove(proc / "self");
    std::filesystem::create_directory_symlink("1", proc / "self");
    marks("0.1 0.2 0.3 1/80 300\n");
    SocketTable other(tree.root());
    SocketOwners::find(other, inodes, memory, now += 2'000, "boot");
    tree.process(++pid, ++started, 300);
    tree.hold(pid, 3, 1001);
    EXPECT_EQ(SocketOwners::find(other, inodes, memory, now += 2'000, "boot").pidOfInode, (Owners{{1001, pid}}));
    EXPECT_TRUE(other.listedLast());
}
