// The least a reader can do to give every process a whole row each second, for the churn benchmark: `bare_rows`
// lists /proc once a second and reads, for each process not listed the second before, the files its row is made of
// (stat, statm, the owner of its folder, its executable's link and io), and for every other process only its processor
// clock, which says whether it ran. Not its cgroup: a burst's processes mostly share their parent's, which one read of
// that cgroup's member list gives for all of them. It keeps nothing open, parses nothing and shows nothing: its cost
// under churn is a floor under any reader's, Corvint's sampler included. Ends with its parent.
//
// The benchmark builds it itself (c++ -O2 -o bare_rows bare_rows.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

char buffer[4096];

void readFile(int proc, int pid, const char *name)
{
    char rel[48];
    std::snprintf(rel, sizeof rel, "%d/%s", pid, name);
    const int fd = ::openat(proc, rel, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
}

bool list(int proc, std::vector<char> &dents, std::vector<int> &pids)
{
    pids.clear();
    if (::lseek(proc, 0, SEEK_SET) != 0)
        return false;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, proc, dents.data(), dents.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        for (long off = 0; off < n;) {
            dirent64 entry;
            std::memcpy(&entry, dents.data() + off, offsetof(dirent64, d_name));
            const char *name = dents.data() + off + offsetof(dirent64, d_name);
            int pid = 0;
            const auto [end, ec] = std::from_chars(name, name + std::strlen(name), pid);
            if (ec == std::errc() && *end == '\0')
                pids.push_back(pid);
            off += entry.d_reclen;
        }
    }
    std::sort(pids.begin(), pids.end());
    return true;
}

} // namespace

int main()
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        std::perror("bare_rows: /proc");
        return 1;
    }
    std::vector<char> dents(32 * 1024);
    std::vector<int> last, now;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += std::chrono::seconds(1);
        std::this_thread::sleep_until(next);
        // A floor read from a listing that failed would be no floor: the benchmark sees this one end.
        if (!list(proc, dents, now)) {
            std::perror("bare_rows: listing /proc");
            return 1;
        }
        for (const int pid : now) {
            // The kernel's clock of the whole process (a process-wide CPU clock id): an error means it has ended.
            const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(pid) << 3) | 2u);
            timespec ts{};
            if (::clock_gettime(clock, &ts) != 0 || std::binary_search(last.begin(), last.end(), pid))
                continue;
            readFile(proc, pid, "stat");
            readFile(proc, pid, "statm");
            char rel[48];
            std::snprintf(rel, sizeof rel, "%d", pid);
            struct stat folder {};
            ::fstatat(proc, rel, &folder, 0);
            std::snprintf(rel, sizeof rel, "%d/exe", pid);
            [[maybe_unused]] const ssize_t n = ::readlinkat(proc, rel, buffer, sizeof buffer);
            readFile(proc, pid, "io");
        }
        last.swap(now);
    }
}
