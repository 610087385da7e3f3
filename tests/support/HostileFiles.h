#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What a careless or hostile neighbour may leave where a reader expects a file of its format, made under the name the
// reader looks for, so a test runs the real reader on a fixture folder that holds them beside good files.
namespace corvint::test {

enum class Hostile {
    pipeLink,   // a link to a named pipe nobody writes to: opening it for reading would wait for ever
    pipe,       // the named pipe itself
    zeroLink,   // a link to /dev/zero: reading it never ends and fills memory
    deviceLink, // a link to another endless device
    linkLoop,   // two links that point at each other
    folder,     // a folder where a file should be
    oversize,   // a sparse file far larger than any format's limit
    vanished,   // a link to a file that is gone, as one deleted between listing and opening
};

struct HostileKind {
    Hostile kind;
    const char *what;
};

inline const std::vector<HostileKind> &hostileKinds()
{
    static const std::vector<HostileKind> kinds{
        {Hostile::pipeLink, "a link to a named pipe"},
        {Hostile::pipe, "a named pipe"},
        {Hostile::zeroLink, "a link to /dev/zero"},
        {Hostile::deviceLink, "a link to /dev/urandom"},
        {Hostile::linkLoop, "a link loop"},
        {Hostile::folder, "a folder"},
        {Hostile::oversize, "an oversize file"},
        {Hostile::vanished, "a file gone before it was opened"},
    };
    return kinds;
}

// Makes one at the path, with its folders; what it needs besides (the pipe a link points to, the loop's other
// half) goes into a hidden folder beside it, under names no reader lists.
inline void makeHostile(const std::string &path, Hostile kind)
{
    namespace fs = std::filesystem;
    const fs::path entry(path);
    const fs::path aside = entry.parent_path() / ".hostile";
    fs::create_directories(aside);
    fs::remove_all(entry);
    const fs::path other = aside / (entry.filename().string() + "-target");
    fs::remove_all(other);
    switch (kind) {
    case Hostile::pipeLink:
        ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0);
        fs::create_symlink(other, entry);
        break;
    case Hostile::pipe:
        ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
        break;
    case Hostile::zeroLink:
        fs::create_symlink("/dev/zero", entry);
        break;
    case Hostile::deviceLink:
        fs::create_symlink("/dev/urandom", entry);
        break;
    case Hostile::linkLoop:
        fs::create_symlink(other, entry);
        fs::create_symlink(entry, other);
        break;
    case Hostile::folder:
        fs::create_directories(entry / "inside");
        break;
    case Hostile::oversize: {
        // Sparse: it costs no disk, but says it holds a gigabyte.
        const int fd = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
        ::close(fd);
        break;
    }
    case Hostile::vanished:
        fs::create_symlink(aside / "gone", entry);
        break;
    }
}

// Every kind at once under the folder: "<kind index><suffix>" each, so a reader that lists by suffix sees them all.
inline std::vector<std::string> makeEveryHostile(const std::string &folder, const std::string &suffix)
{
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < hostileKinds().size(); ++i) {
        paths.push_back(folder + "/hostile" + std::to_string(i) + suffix);
        makeHostile(paths.back(), hostileKinds()[i].kind);
    }
    return paths;
}

// Opens every named pipe under the folder for writing, so a reader stuck opening one comes back.
inline void releasePipes(const std::string &folder)
{
    for (const auto &item : std::filesystem::recursive_directory_iterator(
             folder, std::filesystem::directory_options::skip_permission_denied)) {
        if (item.symlink_status().type() == std::filesystem::file_type::fifo) {
            const int fd = ::open(item.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }
}

// Runs the call on a thread of its own; when it hasn't returned within the bound the test fails, and every named
// pipe under the folder is opened for writing, so a reader stuck opening one comes back and the test ends rather than
// hangs. The bound is far above what a read that never blocks takes; a call that runs tools of its own (a whole
// startup load) gives a larger one, as the machine may be busy.
inline void expectReturnsAtOnce(const std::function<void()> &call, const std::string &folder,
                                const std::string &what = {}, std::chrono::seconds bound = std::chrono::seconds(5))
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread runner([&] {
        call();
        done.set_value();
    });
    if (finished.wait_for(bound) != std::future_status::ready) {
        ADD_FAILURE() << "still reading after " << bound.count() << " s: " << what;
        while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            releasePipes(folder);
    }
    runner.join();
}

// The same for a call that must run on this thread (icons are drawn on the main thread): a watcher beside it
// releases the pipes once the bound has passed, and the test fails when the call comes back.
inline void expectReturnsAtOnceHere(const std::function<void()> &call, const std::string &folder,
                                    const std::string &what = {}, std::chrono::seconds bound = std::chrono::seconds(5))
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool late = false;
    std::thread watcher([&] {
        std::unique_lock held(lock);
        if (changed.wait_for(held, bound, [&] { return done; }))
            return;
        late = true;
        while (!done) {
            held.unlock();
            releasePipes(folder);
            held.lock();
            changed.wait_for(held, std::chrono::milliseconds(100), [&] { return done; });
        }
    });
    call();
    {
        const std::lock_guard held(lock);
        done = true;
    }
    changed.notify_all();
    watcher.join();
    if (late)
        ADD_FAILURE() << "still reading after " << bound.count() << " s: " << what;
}

} // namespace corvint::test
