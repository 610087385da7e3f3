#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads what systemctl prints: the JSON table of list-unit-files and the property blocks of show. Text it can't read
// gives nothing or is skipped; nothing here trusts its input.
namespace corvint::SystemdAnswers {

struct UnitFileState {
    std::string name;
    std::string state;

    bool operator==(const UnitFileState &) const = default;
};

// "[{"unit_file":"a.service","state":"enabled",...},...]"; nothing when the text is not such an array.
std::optional<std::vector<UnitFileState>> parseUnitFiles(std::string_view json);

// An enablement state as an override: true = switched off, false = on, nothing = no switch of its own (static,
// indirect, alias, generated, transient and anything unknown).
std::optional<bool> disabledState(std::string_view state);

using Properties = std::map<std::string, std::string>;

// "Key=Value" lines, one block per unit, blocks separated by empty lines.
std::vector<Properties> parseShow(std::string_view text);

// The program of an ExecStart value ("{ path=/usr/bin/x ; argv[]=/usr/bin/x -v ; ... }"), of its first command.
std::optional<std::string> execStartProgram(std::string_view value);

// The last exit of a service as launchctl writes it: the status after a normal exit, "-<signal>" when a signal
// ended it, "-" when it never ended.
std::string lastExit(const Properties &unit);

// The main pid, 0 when none or unreadable.
long mainPid(const Properties &unit);

// The most a description keeps, in bytes.
inline constexpr std::size_t kMaxDescription = 256;

// The unit's own Description= as one line: control characters become spaces, blanks at the ends go, and a text over
// kMaxDescription bytes is cut at a character's start. Nothing when it is empty or only repeats the unit's name,
// which is what systemd says of a unit that gives no description.
std::optional<std::string> description(const Properties &unit);

} // namespace corvint::SystemdAnswers
