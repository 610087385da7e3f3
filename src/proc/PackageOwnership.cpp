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
constexpr std::string_view kDiversions = "/var/lib/dpkg/diversions";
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
std::string_view stateOf(std::string_view status)
{
    status = trim(status);
    const auto lastSpace = status.find_last_of(" \t");
    return lastSpace == std::string_view::npos ? std::string_view() : status.substr(lastSpace + 1);
}

// A conffile line: " <path> <hash>", perhaps followed by "obsolete" or "remove-on-upgrade".
std::string conffilePath(std::string_view line)
{
    line = trim(line);
    for (const std::string_view flag : {std::string_view(" remove-on-upgrade"), std::string_view(" obsolete")}) {
        if (line.ends_with(flag))
            line = trim(line.substr(0, line.size() - flag.size()));
    }
    const auto lastSpace = line.find_last_of(" \t");
    return lastSpace == std::string_view::npos ? std::string() : std::string(trim(line.substr(0, lastSpace)));
}

// A package of the status file as a lookup needs it.
struct Entry {
    PackageOwnership::Package package;
    std::string state;
    std::vector<std::string> conffiles;
};

class StanzaBuilder {
public:
    void field(std::string_view key, std::string_view value)
    {
        m_last = nullptr;
        m_inConffiles = key == "Conffiles";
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
        if (m_inConffiles) {
            if (std::string path = conffilePath(text); path.starts_with('/'))
                m_conffiles.push_back(std::move(path));
            return;
        }
        if (!m_last)
            return;
        text = trim(text);
        if (!text.empty() && text != ".") {
            if (!m_last->empty())
                m_last->push_back(' ');
            m_last->append(text);
        }
    }

    void finish(std::vector<Entry> &out)
    {
        if (isSafeName(m_name) && (m_arch.empty() || isSafeName(m_arch))) {
            Entry entry{{m_name, m_arch, std::nullopt}, std::string(stateOf(m_status)), std::move(m_conffiles)};
            if (m_hasMaintainer && !m_maintainer.empty())
                entry.package.maintainer = m_maintainer;
            out.push_back(std::move(entry));
        }
        *this = StanzaBuilder();
    }

private:
    std::string m_name, m_status, m_arch, m_maintainer;
    std::vector<std::string> m_conffiles;
    bool m_hasMaintainer = false;
    bool m_inConffiles = false;
    std::string *m_last = nullptr;
};

void parseLine(std::string_view line, StanzaBuilder &stanza, std::vector<Entry> &out)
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
    OutsideFile::Refusal refusal() const { return m_file.refusal(); }
    std::optional<std::string> next() { return m_reader.next(); }

private:
    OutsideFile m_file;
    LineReader m_reader{[this](char *buffer, std::size_t size) { return m_file.read(buffer, size); }, kMaxLine};
};

// The package of that name as the status file has it, or the name alone when it isn't there.
PackageOwnership::Package packageNamed(const std::vector<Entry> &entries, const std::string &name)
{
    for (const Entry &entry : entries) {
        if (entry.package.name == name)
            return entry.package;
    }
    return {name, {}, std::nullopt};
}

constexpr std::array<std::string_view, 6> kMergedFolders{"/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/"};

} // namespace

PackageOwnership::PackageOwnership(FsRoot root) : m_root(std::move(root))
{}

std::vector<PackageOwnership::Package> PackageOwnership::parseStatus(std::string_view status)
{
    std::vector<Entry> entries;
    StanzaBuilder stanza;
    while (!status.empty()) {
        const auto end = status.find('\n');
        parseLine(status.substr(0, end), stanza, entries);
        if (end == std::string_view::npos)
            break;
        status.remove_prefix(end + 1);
    }
    stanza.finish(entries);
    std::vector<Package> out;
    for (Entry &entry : entries) {
        if (entry.state == "installed")
            out.push_back(std::move(entry.package));
    }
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
PackageOwnership::lookUp(const std::vector<std::string> &paths, bool certain) const
{
    std::vector<Entry> entries;
    {
        FileLines status(m_root.path(kStatus));
        if (!status.isOpen())
            return std::nullopt;
        StanzaBuilder stanza;
        while (auto line = status.next())
            parseLine(*line, stanza, entries);
        // Half a list of packages would answer "no package" for files that have one.
        if (status.isCutShort())
            return std::nullopt;
        stanza.finish(entries);
    }
    // Which states own which files: for the user's eyes only what is installed; for root, anything dpkg has not
    // fully removed.
    std::erase_if(entries, [certain](const Entry &entry) {
        return certain ? entry.state == "not-installed" : entry.state != "installed";
    });
    const auto diversions = readDiversions(certain);
    if (!diversions)
        return std::nullopt;

    // Each spelling wanted, with the paths it answers and the package (if any) whose listing of it doesn't count.
    struct Want {
        std::size_t index;
        std::string_view except;
    };
    std::vector<std::optional<Package>> result(paths.size());
    std::unordered_map<std::string, std::vector<Want>> wanted;
    std::size_t unanswered = paths.size();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (std::string &spelling : spellings(paths[i])) {
            bool direct = true;
            for (const Diversion &diversion : *diversions) {
                if (diversion.from == spelling) {
                    // The file at a diverted path is the diverting package's, or the administrator's own (":"); the
                    // other packages' copies went elsewhere.
                    direct = false;
                    if (diversion.by != ":" && !result[i]) {
                        result[i] = packageNamed(entries, diversion.by);
                        --unanswered;
                    }
                } else if (diversion.to == spelling) {
                    // Where the other packages' copies of the diverted path went.
                    for (std::string &from : spellings(diversion.from))
                        wanted[std::move(from)].push_back({i, diversion.by});
                }
            }
            if (direct)
                wanted[std::move(spelling)].push_back({i, {}});
        }
    }

    auto match = [&](const std::string &file, const Package &package) {
        const auto it = wanted.find(file);
        if (it == wanted.end())
            return;
        for (const Want &want : it->second) {
            if (!result[want.index] && want.except != package.name) {
                result[want.index] = package;
                --unanswered;
            }
        }
    };
    for (const Entry &entry : entries) {
        if (unanswered == 0)
            break;
        for (const std::string &conffile : entry.conffiles)
            match(conffile, entry.package);
        // With only its configuration left, a package keeps its conffiles and nothing else.
        if (entry.state == "config-files")
            continue;
        const Package &package = entry.package;
        const std::string base = m_root.path(std::string(kInfo) + package.name);
        std::optional<FileLines> list;
        list.emplace(base + ".list");
        if (!list->isOpen() && !package.architecture.empty())
            list.emplace(base + ':' + package.architecture + ".list");
        if (!list->isOpen()) {
            if (certain)
                return std::nullopt;
            continue;
        }
        while (auto line = list->next())
            match(*line, package);
        if (certain && list->isCutShort())
            return std::nullopt;
    }
    return result;
}

std::optional<std::vector<PackageOwnership::Diversion>> PackageOwnership::readDiversions(bool certain) const
{
    std::vector<Diversion> out;
    FileLines file(m_root.path(kDiversions));
    if (!file.isOpen()) {
        // No file: nothing was ever diverted.
        if (!certain || file.refusal() == OutsideFile::Refusal::missing)
            return out;
        return std::nullopt;
    }
    // Three lines each: the diverted path, where other packages' copies go, and the package that diverts (":" for
    // the administrator).
    std::vector<std::string> lines;
    while (auto line = file.next()) {
        lines.push_back(std::move(*line));
        if (lines.size() == 3) {
            out.push_back({std::move(lines[0]), std::move(lines[1]), std::move(lines[2])});
            lines.clear();
        }
    }
    if (certain && (file.isCutShort() || !lines.empty()))
        return std::nullopt;
    return out;
}

std::optional<std::optional<PackageOwnership::Package>> PackageOwnership::owner(const std::string &path) const
{
    auto all = owners({path});
    if (!all)
        return std::nullopt;
    return std::move(all->front());
}

} // namespace corvint
