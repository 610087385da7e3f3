#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small pieces for reading the text files of /proc and /sys: lines, blank-separated fields, plain decimal numbers.
// Numbers are read in the C conventions whatever the process locale.
namespace corvint::ProcText {

// Lines split at line feeds, without them; a final empty line is dropped.
std::vector<std::string_view> lines(std::string_view text);

// Fields split at runs of blanks (spaces and tabs), none empty.
std::vector<std::string_view> fields(std::string_view line);

// The same without allocating, for parsers that run on every tick. nextLine takes the next line off `text` into
// `line` and is false once nothing is left; splitFields puts at most `max` fields into `out` and gives the number the
// line has, which may be more.
bool nextLine(std::string_view &text, std::string_view &line);
std::size_t splitFields(std::string_view line, std::string_view *out, std::size_t max);

// Without leading and trailing blanks and line ends.
std::string_view trim(std::string_view text);

// The whole text as a decimal number; nothing else may follow (blanks around it are allowed).
std::optional<std::uint64_t> toU64(std::string_view text);
std::optional<std::int64_t> toI64(std::string_view text);
std::optional<double> toDouble(std::string_view text);
// The whole text as a decimal number of the given type, with nothing around it (a pid, a descriptor's name).
template <typename Int> bool toExact(std::string_view text, Int &out)
{
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The part after the last "/", or the whole text.
std::string_view baseName(std::string_view path);

// A symbolic link's target made absolute against the folder that holds the link, with "." and ".." folded away
// ("/sys/block/vda" -> "../devices/x/vda" gives "/sys/devices/x/vda").
std::string resolveLink(std::string_view linkPath, std::string_view target);

} // namespace corvint::ProcText
