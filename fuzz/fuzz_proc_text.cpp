#include "FuzzCheck.h"

#include "platform/CpuTopology.h"
#include "platform/RootVolume.h"
#include "proc/ProcText.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace corvint;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// An optional sign from `signs`, then one or more digits.
bool isInteger(std::string_view s, std::string_view signs)
{
    if (!s.empty() && signs.find(s.front()) != std::string_view::npos)
        s.remove_prefix(1);
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

void checkLines(std::string_view text)
{
    std::string joined;
    const auto lines = ProcText::lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(lines[i].find('\n') == std::string_view::npos);
        joined += lines[i];
        if (i + 1 < lines.size() || text.ends_with('\n'))
            joined += '\n';
    }
    FUZZ_CHECK(joined == text);
}

void checkFields(std::string_view line)
{
    for (const auto field : ProcText::fields(line)) {
        FUZZ_CHECK(!field.empty());
        for (const char c : field)
            FUZZ_CHECK(!isBlank(c));
    }
}

void checkNumbers(std::string_view text)
{
    const auto trimmed = ProcText::trim(text);
    FUZZ_CHECK(trimmed.empty() || (!isBlank(trimmed.front()) && !isBlank(trimmed.back())));
    if (ProcText::toU64(text))
        FUZZ_CHECK(isInteger(trimmed, "+"));
    if (ProcText::toI64(text))
        FUZZ_CHECK(isInteger(trimmed, "+-"));
    if (const auto value = ProcText::toDouble(text)) {
        FUZZ_CHECK(std::isfinite(*value));
        FUZZ_CHECK(trimmed.find_first_not_of("0123456789.eE+-") == std::string_view::npos);
    }
}

void checkPaths(std::string_view linkPath, std::string_view target)
{
    FUZZ_CHECK(ProcText::baseName(target).find('/') == std::string_view::npos);
    const std::string resolved = ProcText::resolveLink(linkPath, target);
    FUZZ_CHECK(resolved.starts_with('/'));
    FUZZ_CHECK(resolved == "/" || !resolved.ends_with('/'));
    FUZZ_CHECK(resolved.find("//") == std::string::npos);
    const std::string slashed = resolved + '/';
    FUZZ_CHECK(slashed.find("/./") == std::string::npos && slashed.find("/../") == std::string::npos);
}

} // namespace

// The small readers every /proc and /sys parser builds on, and the cpu lists and mount fields of /sys and
// mountinfo. A zero byte splits the input into a link's path and its target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    checkLines(text);
    checkFields(text);
    checkNumbers(text);
    const std::size_t zero = text.find('\0');
    checkPaths(text.substr(0, zero), zero == std::string_view::npos ? text : text.substr(zero + 1));
    FUZZ_CHECK(CpuTopology::countCpuList(text) >= 0);
    FUZZ_CHECK(RootVolume::unescapeMountField(text).size() <= text.size());
    return 0;
}
