#include "launchctl/UnitRemoval.h"

#include "launchctl/Quarantine.h"
#include "proc/PackageOwnership.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvint::UnitRemoval {

namespace {

// More links than a unit file is ever reached through: anything longer is not decided on.
constexpr int kMaxLinks = 8;

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// An absolute path with "." and ".." taken out and no doubled slashes, read as text only.
std::string normalised(const std::string &path)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const std::string &part : parts)
        out += '/' + part;
    return out.empty() ? std::string("/") : out;
}

std::optional<std::string> readLink(const std::string &path)
{
    std::string target(4096, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || std::size_t(length) >= target.size())
        return std::nullopt;
    target.resize(std::size_t(length));
    return target;
}

// "a@b.service" is an instance of "a@.service"; nothing for a name that is no instance.
std::optional<std::string> templateOf(const std::string &name)
{
    const std::size_t at = name.find('@');
    if (at == std::string::npos || name.substr(at + 1) == ".service")
        return std::nullopt;
    return name.substr(0, at + 1) + ".service";
}

// The paths asked of the package database for one entry, and what an owner of each means.
struct Question {
    std::size_t entry;
    std::string path;
    enum class Kind { itself, target, sameName } kind;
};

std::string says(const Question &question, const std::string &path, const std::string &package)
{
    switch (question.kind) {
    case Question::Kind::itself:
        break;
    case Question::Kind::target:
        return path + " leads to " + question.path + " of the package " + package + ", so it stays in place.";
    case Question::Kind::sameName:
        return path + " stands in for " + question.path + " of the package " + package + ", so it stays in place.";
    }
    return path + " belongs to the package " + package + ", so it stays in place.";
}

// Follows a link entry to the file it names, refusing a mask, an alias and a chain that can't be read. The file the
// chain ends at, when it is not the entry itself.
std::optional<std::string> followLink(const std::string &path, const std::string &root, std::string &refusal)
{
    const std::string name = nameOf(path);
    std::string current = path;
    for (int hop = 0;; ++hop) {
        struct stat info {};
        if (lstat((root + current).c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current == path ? std::nullopt : std::optional<std::string>(current);
        const auto target = hop < kMaxLinks ? readLink(root + current) : std::nullopt;
        if (!target || target->empty()) {
            refusal = "Couldn't tell which unit " + path + " leads to, so it stays in place.";
            return std::nullopt;
        }
        current = normalised(target->front() == '/' ? *target : folderOf(current) + '/' + *target);
        if (current == "/dev/null") {
            refusal = path + " masks the unit " + name + ", so it stays in place.";
            return std::nullopt;
        }
        if (nameOf(current) != name) {
            refusal = path + " is another name for " + nameOf(current) + ", so it stays in place.";
            return std::nullopt;
        }
    }
}

} // namespace

Check check(const std::vector<std::string> &paths, const std::string &root, const std::string &quarantine)
{
    Check result;
    std::vector<Question> questions;
    // Why an entry may not go when no package is the reason: the package's name, where one is, says more.
    std::vector<std::string> shadowed;
    std::vector<bool> refused(paths.size(), false);
    auto refuse = [&](std::size_t i, const std::string &why) {
        if (!refused[i])
            result.refusals.push_back(why);
        refused[i] = true;
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string &path = paths[i];
        shadowed.emplace_back();
        Checked &entry = result.entries.emplace_back(Checked{path});
        struct stat info {};
        if (lstat((root + path).c_str(), &info) != 0) {
            if (errno != ENOENT)
                refuse(i, "Couldn't remove " + path + ": " + std::strerror(errno));
            continue;
        }
        entry.present = true;
        entry.device = info.st_dev;
        entry.inode = info.st_ino;
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
            refuse(i, path + " is neither a file nor a link, so it stays in place.");
            continue;
        }
        questions.push_back({i, path, Question::Kind::itself});
        if (S_ISLNK(info.st_mode)) {
            std::string why;
            const auto target = followLink(path, root, why);
            if (!why.empty()) {
                refuse(i, why);
                continue;
            }
            if (target)
                questions.push_back({i, *target, Question::Kind::target});
        }
        // systemctl stops and disables by name: the name must be this file's alone, not also that of a unit a
        // package ships (which the file overrides) nor of the template it is an instance of.
        const std::string folder = folderOf(path);
        const std::string scope = folder.substr(folder.find_last_of('/') + 1);
        std::vector<std::string> names{nameOf(path)};
        if (auto base = templateOf(names.front()))
            names.push_back(*base);
        for (const std::string &name : names) {
            for (const std::string packaged : {"/lib/systemd/", "/usr/lib/systemd/"}) {
                const std::string other = packaged + scope + '/' + name;
                if (other == path)
                    continue;
                questions.push_back({i, other, Question::Kind::sameName});
                struct stat same {};
                if (lstat((root + other).c_str(), &same) == 0 &&
                    (same.st_dev != entry.device || same.st_ino != entry.inode) && shadowed[i].empty())
                    shadowed[i] = path + " stands in for " + other + ", so it stays in place.";
            }
        }
    }

    if (!questions.empty()) {
        std::vector<std::string> asked;
        for (const Question &question : questions)
            asked.push_back(question.path);
        const auto owners = PackageOwnership(FsRoot(root)).certainOwners(asked);
        if (!owners) {
            result.refusals.push_back("Couldn't read the package database, so no unit file was removed.");
        } else {
            for (std::size_t q = 0; q < questions.size(); ++q) {
                if (const auto &owner = (*owners)[q])
                    refuse(questions[q].entry, says(questions[q], paths[questions[q].entry], owner->name));
            }
        }
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!shadowed[i].empty())
            refuse(i, shadowed[i]);
        // The move opens the folder without following a link there; and root may write anywhere but on a read-only
        // file system.
        const std::string folder = root + folderOf(paths[i]);
        const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0 || faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            refuse(i, "Couldn't remove " + paths[i] + ": " + std::strerror(errno));
        if (opened >= 0)
            close(opened);
    }
    if (result.refusals.empty()) {
        if (auto error = Quarantine::prepare(quarantine))
            result.refusals.push_back(*error);
    }
    return result;
}

bool unchanged(const Checked &entry, const std::string &root)
{
    struct stat info {};
    return lstat((root + entry.path).c_str(), &info) == 0 && info.st_dev == entry.device &&
           info.st_ino == entry.inode && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

} // namespace corvint::UnitRemoval
