#include "proc/PackageOwnership.h"

#include "proc/LineReader.h"
#include "proc/OutsideFile.h"

#include <array>
#include <chrono>
#include <unordered_map>
#include <utility>

namespace corvint {

namespace {

constexpr std::string_view kStatus = "/var/lib/dpkg/status";
constexpr std::string_view kInfo = "/var/lib/dpkg/info/";
// Longest line read; a status Description line or a listed path longer than this is skipped whole.
constexpr std::size_t kMaxLine = 64 * 1024;

std::string_view trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Package and architecture names become file names: refuse anything that could leave the info folder.
bool isSafeName(std::string_view name)
{
    if (name.empty() || name.front() == '.' || name.front() == '-')
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '+' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The third word of "want flag state" is the package's state.
bool isInstalled(std::string_view status)
{
    status = trim(status);
    const auto lastSpace = status.find_last_of(" \t");
    return lastSpace != std::string_view::npos && status.substr(lastSpace + 1) == "installed";
}

class StanzaBuilder {
public:
    void field(std::string_view key, std::string_view value)
    {
        m_last = nullptr;
        if (key == "Package")
            m_last = &m_name;
        else if (key == "Status")
            m_last = &m_status;
        else if (key == "Architecture")
            m_last = &m_arch;
        else if (key == "Maintainer") {
            m_hasMaintainer = true;
            m_last = &m_maintainer;
        }
        if (m_last)
            m_last->assign(trim(value));
    }

    void continuation(std::string_view text)
    {
        if (!m_last)
            return;
        text = trim(text);
        if (!text.empty() && text != ".") {
            if (!m_last->empty())
                m_last->push_back(' ');
            m_last->append(text);
        }
    }

    void finish(std::vector<PackageOwnership::Package> &out)
    {
        if (isSafeName(m_name) && isInstalled(m_status) && (m_arch.empty() || isSafeName(m_arch))) {
            PackageOwnership::Package p{m_name, m_arch, std::nullopt};
            if (m_hasMaintainer && !m_maintainer.empty())
                p.maintainer = m_maintainer;
            out.push_back(std::move(p));
        }
        *this = StanzaBuilder();
    }

private:
    std::string m_name, m_status, m_arch, m_maintainer;
    bool m_hasMaintainer = false;
    std::string *m_last = nullptr;
};

void parseLine(std::string_view line, StanzaBuilder &stanza, std::vector<PackageOwnership::Package> &out)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (trim(line).empty()) {
        stanza.finish(out);
    } else if (line.front() == ' ' || line.front() == '\t') {
        stanza.continuation(line);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        stanza.field(line.substr(0, colon), line.substr(colon + 1));
    }
}

// One of dpkg's files, read line by line as an outside file. The status file runs to a few megabytes, the largest
// lists to a few more; both are streamed, so the limits bound time, not memory.
class FileLines {
public:
    explicit FileLines(const std::string &path) : m_file(path, {256 * 1024 * 1024, std::chrono::seconds(10)}) {}

    bool isOpen() const { return m_file.isOpen(); }
    // Whether the file was given up before its end (too large, too slow, unreadable) after it opened.
    bool isCutShort() const { return m_file.refusal() != OutsideFile::Refusal::none; }
    std::optional<std::string> next() { return m_reader.next(); }

private:
    OutsideFile m_file;
    LineReader m_reader{[this](char *buffer, std::size_t size) { return m_file.read(buffer, size); }, kMaxLine};
};

constexpr std::array<std::string_view, 6> kMergedFolders{"/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/"};

} // namespace

PackageOwnership::PackageOwnership(FsRoot root) : m_root(std::move(root))
{}

std::vector<PackageOwnership::Package> PackageOwnership::parseStatus(std::string_view status)
{
    std::vector<Package> out;
    StanzaBuilder stanza;
    while (!status.empty()) {
        const auto end = status.find('\n');
        parseLine(status.substr(0, end), stanza, out);
        if (end == std::string_view::npos)
            break;
        status.remove_prefix(end + 1);
    }
    stanza.finish(out);
    return out;
}

std::vector<std::string> PackageOwnership::spellings(const std::string &path)
{
    std::vector<std::string> out{path};
    const std::string_view p(path);
    for (const std::string_view folder : kMergedFolders) {
        if (p.starts_with(folder)) {
            out.push_back("/usr" + path);
            break;
        }
        if (p.starts_with("/usr") && p.substr(4).starts_with(folder)) {
            out.emplace_back(p.substr(4));
            break;
        }
    }
    return out;
}

std::optional<std::vector<std::optional<PackageOwnership::Package>>>
PackageOwnership::owners(const std::vector<std::string> &paths) const
{
    return lookUp(paths, false);
}

std::optional<std::vector<std::optional<PackageOwnership::Package>>>
PackageOwnership::certainOwners(const std::vector<std::string> &paths) const
{
    return lookUp(paths, true);
}

std::optional<std::vector<std::optional<PackageOwnership::Package>>>
PackageOwnership::lookUp(const std::vector<std::string> &paths, bool everyList) const
{
    std::vector<Package> packages;
    {
        FileLines status(m_root.path(kStatus));
        if (!status.isOpen())
            return std::nullopt;
        StanzaBuilder stanza;
        while (auto line = status.next())
            parseLine(*line, stanza, packages);
        // Half a list of packages would answer "no package" for files that have one.
        if (status.isCutShort())
            return std::nullopt;
        stanza.finish(packages);
    }

    std::vector<std::optional<Package>> result(paths.size());
    std::unordered_map<std::string, std::vector<std::size_t>> wanted;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::string &spelling : spellings(paths[i]))
            wanted[std::move(spelling)].push_back(i);
    }
    std::size_t unanswered = paths.size();
    for (const Package &package : packages) {
        if (unanswered == 0)
            break;
        const std::string base = m_root.path(std::string(kInfo) + package.name);
        std::optional<FileLines> list;
        list.emplace(base + ".list");
        if (!list->isOpen() && !package.architecture.empty())
            list.emplace(base + ':' + package.architecture + ".list");
        if (!list->isOpen()) {
            if (everyList)
                return std::nullopt;
            continue;
        }
        while (auto line = list->next()) {
            const auto it = wanted.find(*line);
            if (it == wanted.end())
                continue;
            for (const std::size_t i : it->second) {
                if (!result[i]) {
                    result[i] = package;
                    --unanswered;
                }
            }
            wanted.erase(it);
        }
    }
    return result;
}

std::optional<std::optional<PackageOwnership::Package>> PackageOwnership::owner(const std::string &path) const
{
    auto all = owners({path});
    if (!all)
        return std::nullopt;
    return std::move(all->front());
}

} // namespace corvint
