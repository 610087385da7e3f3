/*
 * Cuts text into views and reads numbers from them. Apart from resolveLink, which builds a new
 * string, the text results point into the caller's buffer and must not outlive it. One field
 * scanner serves both the allocating splitter and the one that fills a caller's array, and the
 * list of lines is built from the same step that callers can drive themselves. A number that is
 * malformed, out of range or followed by other text gives none.
 */
#include "proc/ProcText.h"

#include <charconv>
#include <cmath>

namespace corvint::ProcText {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

template <typename T> std::optional<T> toInteger(std::string_view text)
{
    text = trim(text);
    if (text.empty())
        return std::nullopt;
    // from_chars accepts no plus sign, so "+5" is read as "5"; a lone "+" leaves an empty text,
    // which it rejects.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // from_chars would take the sign of "+-1" for its own.
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check makes "12kB" none instead of 12; a value too large for T fails through ec.
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    std::string_view line;
    while (nextLine(text, line))
        out.push_back(line);
    return out;
}

// Calls f(field) for each run of non-blank characters.
template <typename F> void forEachField(std::string_view line, F &&f)
{
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        // Blanks at the end of the line leave start at its end, and no empty field is reported.
        if (i > start)
            f(line.substr(start, i - start));
    }
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    forEachField(line, [&out](std::string_view field) { out.push_back(field); });
    return out;
}

bool nextLine(std::string_view &text, std::string_view &line)
{
    if (text.empty())
        return false;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        line = text;
        text = {};
    } else {
        // Only the text after the line feed remains, so "a\n\nb\n" yields "a", "" and "b", then
        // false.
        line = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    return true;
}

std::size_t splitFields(std::string_view line, std::string_view *out, std::size_t max)
{
    std::size_t count = 0;
    forEachField(line, [&](std::string_view field) {
        // Counting goes on past max, so a result above max tells the caller that only the first
        // max fields were stored.
        if (count < max)
            out[count] = field;
        ++count;
    });
    return count;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> toU64(std::string_view text)
{
    if (!trim(text).empty() && trim(text).front() == '-')
        return std::nullopt;
    return toInteger<std::uint64_t>(text);
}

std::optional<std::int64_t> toI64(std::string_view text)
{
    return toInteger<std::int64_t>(text);
}

std::optional<double> toDouble(std::string_view text)
{
    text = trim(text);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which are no decimal numbers.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string_view baseName(std::string_view path)
{
    // Trailing slashes go first, so "/usr/lib/" gives "lib"; "/" keeps its slash and gives an
    // empty name.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string resolveLink(std::string_view linkPath, std::string_view target)
{
    std::vector<std::string_view> parts;
    auto push = [&parts](std::string_view path) {
        std::size_t i = 0;
        while (i <= path.size()) {
            std::size_t end = path.find('/', i);
            if (end == std::string_view::npos)
                end = path.size();
            const std::string_view part = path.substr(i, end - i);
            if (part == "..") {
                // A ".." with no folder left to drop is ignored, so the path stays at the root.
                if (!parts.empty())
                    parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            i = end + 1;
        }
    };
    // A relative target starts from the link's folder: "/sys/block/vda" puts "sys" and "block" in
    // parts, and the target's leading ".." then removes "block". An absolute target starts from
    // nothing.
    if (target.empty() || target.front() != '/') {
        const std::size_t slash = linkPath.rfind('/');
        push(slash == std::string_view::npos ? std::string_view() : linkPath.substr(0, slash));
    }
    push(target);
    std::string out;
    for (const auto part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

} // namespace corvint::ProcText
