/*
 * Passes one text to each /proc reader, checking that returned views stay inside the input and
 * that failed parses leave zero counters.
 */
#include "FuzzCheck.h"

#include "proc/ProcFiles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvint;

namespace {

bool within(std::string_view part, std::string_view text)
{
    // An empty view passes wherever it points; any other must lie wholly inside the text.
    return part.empty() || (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

} // namespace

// The text as each file of /proc that the program and its stand-ins read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    ProcFiles::Stat stat;
    if (ProcFiles::parseStat(text, stat)) {
        FUZZ_CHECK(within(stat.comm, text));
        // Without usage figures the counters must still be zero, not half filled in.
        FUZZ_CHECK(stat.hasUsage || (stat.utimeTicks == 0 && stat.stimeTicks == 0 && stat.threads == 0));
    }
    ProcFiles::stateCode(stat.state);

    ProcFiles::Status status;
    ProcFiles::parseStatus(text, status);

    ProcFiles::Statm statm;
    // A failure partway through must not leave the first page count behind.
    if (!ProcFiles::parseStatm(text, statm))
        FUZZ_CHECK(statm.residentPages == 0 && statm.sharedPages == 0);

    if (ProcFiles::swapUsedKb(text))
        FUZZ_CHECK(text.find("SwapTotal:") != std::string_view::npos);
    ProcFiles::schedstatRuns(text);
    ProcFiles::loadAverage(text);

    ProcFiles::Io io;
    if (!ProcFiles::parseIo(text, io))
        FUZZ_CHECK(io.readBytes == 0 && io.writeBytes == 0);

    ProcFiles::bootTime(text);

    // One argument per zero byte, and one more for a last argument without its zero byte.
    const auto zeros = std::count(text.begin(), text.end(), '\0');
    const auto args = ProcFiles::splitCmdline(text);
    // "a\0b" has one zero byte and an unterminated tail, so two arguments; "a\0" gives one, and
    // empty text none.
    FUZZ_CHECK(args.size() == static_cast<std::size_t>(zeros) + (!text.empty() && text.back() != '\0' ? 1 : 0));
    for (const std::string_view arg : args)
        FUZZ_CHECK(within(arg, text) && arg.find('\0') == std::string_view::npos);

    const std::string_view link = ProcFiles::executablePath(text);
    // The path must be a prefix of the link text: the reader may cut the end but not the start.
    FUZZ_CHECK(text.starts_with(link));

    if (const auto cgroup = ProcFiles::systemdCgroup(text)) {
        FUZZ_CHECK(within(cgroup->path, text) && cgroup->path.starts_with('/'));
        FUZZ_CHECK(cgroup->path.find('\n') == std::string_view::npos);
        ProcFiles::isAppUnit(cgroup->path);
    }
    // Also called on the raw text, which need not be a well-formed cgroup path.
    ProcFiles::isAppUnit(text);
    return 0;
}
