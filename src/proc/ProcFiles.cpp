/*
 * Turns the text of files under /proc into numbers and slices of text; it opens nothing and keeps
 * no state between calls. The line-based parsers cut one line after another off the front of their
 * view and pick lines by label, while the others take fields by position. Number parsing goes
 * through a strict helper that refuses empty or partly numeric text, so a missing field shows up
 * as a failed parse. The parsers that fill a struct reset it first, and the caller must check
 * their result before using it.
 */
#include "proc/ProcFiles.h"

#include "proc/ProcText.h"

#include <array>
#include <charconv>

namespace corvint::ProcFiles {

namespace {

template <typename T> bool readNumber(std::string_view text, T &out)
{
    // The whole text has to be the number: "12" passes, while "", " 12" and "12x" fail. In the
    // last case 12 has already been written to `out`, which is why callers reset their values
    // after a failure.
    if (text.empty())
        return false;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// The next space-separated field of `rest`, which moves past it.
std::string_view nextField(std::string_view &rest)
{
    // Runs of spaces count as one separator, so "12  7" gives "12" and then "7". Once `rest` is
    // used up the field is empty, which readNumber refuses; callers therefore need no check for a
    // short line.
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    const std::size_t end = rest.find(' ');
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return field;
}

// The first number after the label of a "Label:\t value ..." line.
template <typename T> bool numberAfterLabel(std::string_view value, T &out)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    // Only the digits are taken, so "\t  1234 kB" gives 1234. A value that starts with anything
    // else, a minus sign included, leaves nothing to read and fails.
    std::size_t end = 0;
    while (end < value.size() && value[end] >= '0' && value[end] <= '9')
        ++end;
    return readNumber(value.substr(0, end), out);
}

} // namespace

// State, pid, parent, flags, nice value and start time are required, and without one of them the
// result is false with `out` perhaps partly filled. The process group and terminal fields, and the
// usage figures, are optional groups that fall back to zero.
bool parseStat(std::string_view text, Stat &out)
{
    out = Stat();
    // The command name may hold spaces and parentheses of its own: it runs from the first "(" to the last ")".
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    std::string_view pidText = text.substr(0, open);
    while (!pidText.empty() && pidText.back() == ' ')
        pidText.remove_suffix(1);
    if (!readNumber(pidText, out.pid))
        return false;
    // For "42 (a) b) S 1 ..." this takes "a) b"; stopping at the first ")" would shift every field
    // after it.
    out.comm = text.substr(open + 1, close - open - 1);

    std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.back() == '\n')
        rest.remove_suffix(1);
    // The fields after the name, up to the last one this reader uses, at their numbers.
    std::array<std::string_view, StatField::starttime + 1> field;
    // Fields are consumed strictly in order, so each number from state to starttime has to be
    // visited, even those not used. A line that ends early leaves empty fields, which fail where
    // they are required.
    for (int n = StatField::state; n <= StatField::starttime; ++n)
        field[static_cast<std::size_t>(n)] = nextField(rest);
    const auto at = [&field](int n) { return field[static_cast<std::size_t>(n)]; };
    if (at(StatField::state).size() != 1)
        return false;
    out.state = at(StatField::state).front();
    if (!readNumber(at(StatField::ppid), out.ppid) || !readNumber(at(StatField::flags), out.flags) ||
        !readNumber(at(StatField::nice), out.nice) || !readNumber(at(StatField::starttime), out.startTicks))
        return false;
    // These three stand or fall together: a failure at the third would otherwise leave the first
    // two set beside a missing one.
    if (!readNumber(at(StatField::pgrp), out.processGroup) || !readNumber(at(StatField::ttyNr), out.terminal) ||
        !readNumber(at(StatField::tpgid), out.foregroundGroup))
        out.processGroup = out.terminal = out.foregroundGroup = 0;
    out.hasUsage = readNumber(at(StatField::utime), out.utimeTicks) &&
                   readNumber(at(StatField::stime), out.stimeTicks) &&
                   readNumber(at(StatField::numThreads), out.threads);
    // The chain above stops at its first failure, when earlier figures may already be stored. They
    // are cleared so that hasUsage being false goes with zeros throughout.
    if (!out.hasUsage) {
        out.utimeTicks = 0;
        out.stimeTicks = 0;
        out.threads = 0;
    }
    return true;
}

std::int32_t stateCode(char state)
{
    switch (state) {
    case 'Z':
        return stateZombie;
    case 'T':
        return stateStopped;
    case 'R':
        return stateRunnable;
    // Each remaining letter counts as sleeping, uninterruptible waits ('D') and idle kernel
    // threads ('I') included.
    default:
        return stateSleeping;
    }
}

// The result tells only whether the uid was read. Memory lines may be absent, as they are for
// kernel threads, and their figures then keep the defaults of Status.
bool parseStatus(std::string_view text, Status &out)
{
    out = Status();
    // uidSeen means the line was met, haveUid that its numbers could be read. The early stop below
    // needs only the first, since an unreadable Uid line won't improve further down.
    bool uidSeen = false;
    bool haveUid = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.starts_with("Uid:")) {
            // Real, effective, saved and file-system uid: the effective one is the owner that counts.
            std::string_view ids = line.substr(4);
            std::uint32_t real = 0;
            std::uint32_t effective = 0;
            uidSeen = haveUid = true;
            // The real uid is parsed only to step over it: "Uid:\t1000\t0\t0\t0" gives 0, the
            // effective one. As 0 is also stored on failure, root can be told from an unreadable
            // line only by the return value.
            for (auto *id : {&real, &effective}) {
                while (!ids.empty() && (ids.front() == '\t' || ids.front() == ' '))
                    ids.remove_prefix(1);
                std::size_t end = 0;
                while (end < ids.size() && ids[end] != '\t' && ids[end] != ' ')
                    ++end;
                haveUid = haveUid && readNumber(ids.substr(0, end), *id);
                ids.remove_prefix(end);
            }
            out.uid = haveUid ? effective : 0;
        } else if (line.starts_with("RssAnon:")) {
            numberAfterLabel(line.substr(8), out.rssAnonKb);
        } else if (line.starts_with("VmSwap:")) {
            numberAfterLabel(line.substr(7), out.vmSwapKb);
            // The last line this reader needs; the rest of the file is signal masks and CPU lists.
            if (uidSeen)
                break;
        }
    }
    return haveUid;
}

bool parseStatm(std::string_view text, Statm &out)
{
    out = Statm();
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    nextField(text); // size
    // The order of the two calls matters, since each moves `text` on: "5000 1200 800 ..." gives
    // 1200 resident and 800 shared pages. && guarantees left to right.
    const bool ok = readNumber(nextField(text), out.residentPages) && readNumber(nextField(text), out.sharedPages);
    if (!ok)
        out = Statm();
    return ok;
}

std::optional<std::uint64_t> swapUsedKb(std::string_view meminfo)
{
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> free;
    // Stops as soon as both figures are known, whichever line comes first.
    while (!meminfo.empty() && !(total && free)) {
        const std::size_t nl = meminfo.find('\n');
        const std::string_view line = meminfo.substr(0, nl);
        meminfo.remove_prefix(nl == std::string_view::npos ? meminfo.size() : nl + 1);
        std::uint64_t kb = 0;
        if (line.starts_with("SwapTotal:") && numberAfterLabel(line.substr(10), kb))
            total = kb;
        else if (line.starts_with("SwapFree:") && numberAfterLabel(line.substr(9), kb))
            free = kb;
    }
    if (!total || !free)
        return std::nullopt;
    // A total of 2048 with 512 free gives 1536. Without swap both are 0 and so is the result; a
    // free figure above the total gives 0 instead of wrapping round.
    return *total > *free ? *total - *free : 0;
}

bool parseIo(std::string_view text, Io &out)
{
    out = Io();
    bool haveRead = false;
    bool haveWrite = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Matching at the start of the line keeps "cancelled_write_bytes:" from being taken for
        // "write_bytes:".
        if (line.starts_with("read_bytes:"))
            haveRead = numberAfterLabel(line.substr(11), out.readBytes);
        else if (line.starts_with("write_bytes:"))
            haveWrite = numberAfterLabel(line.substr(12), out.writeBytes);
    }
    // One figure without the other is dropped, so a false result leaves `out` as a fresh Io.
    if (!haveRead || !haveWrite)
        out = Io();
    return haveRead && haveWrite;
}

std::optional<std::int64_t> bootTime(std::string_view procStat)
{
    while (!procStat.empty()) {
        const std::size_t nl = procStat.find('\n');
        const std::string_view line = procStat.substr(0, nl);
        procStat.remove_prefix(nl == std::string_view::npos ? procStat.size() : nl + 1);
        if (line.starts_with("btime ")) {
            std::int64_t seconds = 0;
            if (numberAfterLabel(line.substr(6), seconds))
                return seconds;
            // A btime line without a number ends the search; later lines aren't tried.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> schedstatRuns(std::string_view text)
{
    // The count wanted may be the last field, and a newline left on it would make readNumber
    // refuse it: "900 40 7\n" has to become "900 40 7" to give 7.
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    nextField(text); // time on a processor
    nextField(text); // time waiting for one
    std::uint64_t runs = 0;
    if (!readNumber(nextField(text), runs))
        return std::nullopt;
    return runs;
}

std::optional<LoadAverage> loadAverage(std::string_view text)
{
    std::string_view f[3];
    // Looks at the first line only; without a newline, find gives npos and substr takes the whole
    // text. The result is all three averages or nothing.
    if (ProcText::splitFields(text.substr(0, text.find('\n')), f, 3) < 3)
        return std::nullopt;
    const auto one = ProcText::toDouble(f[0]);
    const auto five = ProcText::toDouble(f[1]);
    const auto fifteen = ProcText::toDouble(f[2]);
    if (!one || !five || !fifteen)
        return std::nullopt;
    return LoadAverage{*one, *five, *fifteen};
}

std::vector<std::string_view> splitCmdline(std::string_view data)
{
    std::vector<std::string_view> args;
    while (!data.empty()) {
        // Each zero ends an argument, so "ls\0-l\0" gives "ls" and "-l" with no empty one after
        // them, while two zeros in a row do give an empty argument. A last piece without its zero
        // is kept. The views point into `data`, which must outlive them.
        const std::size_t zero = data.find('\0');
        args.push_back(data.substr(0, zero));
        data.remove_prefix(zero == std::string_view::npos ? data.size() : zero + 1);
    }
    return args;
}

std::string_view executablePath(std::string_view link)
{
    // The kernel appends this to the link of an executable whose file has been unlinked.
    // "/usr/bin/x (deleted)" gives "/usr/bin/x", while a memfd, which has no path on disk, gives
    // an empty view.
    constexpr std::string_view deleted = " (deleted)";
    if (!link.ends_with(deleted))
        return link;
    link.remove_suffix(deleted.size());
    return link.starts_with("/memfd:") ? std::string_view() : link;
}

std::optional<Cgroup> systemdCgroup(std::string_view text)
{
    // The unified hierarchy is only remembered while the scan goes on, because a "name=systemd"
    // line wins wherever it stands. On a system with both, the order of the lines therefore
    // doesn't matter.
    std::optional<Cgroup> unified;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // "hierarchy-ID:controllers:path"; the path may itself hold colons.
        const std::size_t first = line.find(':');
        if (first == std::string_view::npos)
            continue;
        // Only the first two colons separate: "0::/a:b" has no controllers and the path "/a:b".
        const std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/')
            continue;
        if (controllers == "name=systemd")
            return Cgroup{"/sys/fs/cgroup/systemd", path};
        if (line.substr(0, first) == "0" && controllers.empty())
            unified = Cgroup{"/sys/fs/cgroup", path};
    }
    return unified;
}

bool isAppUnit(std::string_view cgroupPath)
{
    // The deepest unit on the path is the one the process belongs to.
    std::string_view unit;
    // Whether app.slice lies above the unit chosen so far; appSliceSeen says whether it was met
    // anywhere yet.
    bool underAppSlice = false;
    bool appSliceSeen = false;
    std::string_view rest = cgroupPath;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (part.empty())
            continue;
        if (part.ends_with(".scope") || part.ends_with(".service")) {
            unit = part;
            underAppSlice = appSliceSeen;
        } else if (part == "app.slice") {
            appSliceSeen = true;
        }
    }
    if (unit.empty())
        return false;
    if (underAppSlice)
        return true;
    if (!unit.starts_with("app-"))
        return false;
    return unit.ends_with(".scope") || (unit.ends_with(".service") && unit.find('@') != std::string_view::npos);
}

} // namespace corvint::ProcFiles
