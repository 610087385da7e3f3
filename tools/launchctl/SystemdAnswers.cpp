/*
 * Turns systemctl's text into values without running anything or keeping state between calls. The
 * JSON table is read in one forward pass and refused whole at the first syntax error, while the
 * property text is split leniently, skipping lines it can't use. The maps made from that text are
 * what the exit, pid and description readers take; a missing or malformed property there becomes a
 * default or nothing. The ExecStart reader works on a single property value.
 */
#include "launchctl/SystemdAnswers.h"

#include <cctype>
#include <charconv>

namespace corvint::SystemdAnswers {

namespace {

// A forward-only cursor over text it doesn't own, so the text must outlive it. After a failed read
// the position is not restored, and the caller has to give up.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\n' || m_text[m_at] == '\r' || m_text[m_at] == '\t'))
            ++m_at;
    }
    // Moves past the character only when it matches, so a caller can use it both to demand a token
    // and to test for an optional one. Blanks before it are skipped either way.
    bool take(char c)
    {
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool atEnd()
    {
        skipBlanks();
        return m_at == m_text.size();
    }
    // A string; escapes other than \" and \\ are kept as written (unit names and states never hold them).
    std::optional<std::string> string()
    {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return out;
            if (c == '\\') {
                if (m_at == m_text.size())
                    return std::nullopt;
                // The text a\/b reads as a/b, while a\n keeps both the backslash and the n.
                const char escaped = m_text[m_at++];
                if (escaped == '"' || escaped == '\\' || escaped == '/')
                    out += escaped;
                else
                    out.append({'\\', escaped});
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            out += c;
        }
        return std::nullopt;
    }
    // A scalar: a string, or a bare word (null, true, false, a number), which reads as nothing.
    std::optional<std::optional<std::string>> scalar()
    {
        // Two levels of nothing: the outer one means unreadable text, the inner one a bare word.
        // Callers must test the outer one first.
        skipBlanks();
        if (m_at < m_text.size() && m_text[m_at] == '"') {
            auto text = string();
            if (!text)
                return std::nullopt;
            return std::optional<std::string>(std::move(*text));
        }
        const std::size_t start = m_at;
        while (m_at < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '-' ||
                                        m_text[m_at] == '.' || m_text[m_at] == '+'))
            ++m_at;
        // No character was taken, as with a nested { or [, so such a value fails the whole table.
        // Bare words themselves are not checked against JSON's list.
        if (m_at == start)
            return std::nullopt;
        return std::optional<std::string>();
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

std::optional<std::vector<UnitFileState>> parseUnitFiles(std::string_view json)
{
    JsonReader reader(json);
    std::vector<UnitFileState> units;
    if (!reader.take('['))
        return std::nullopt;
    // The empty array needs its own test, because the loop below demands an object after [ and
    // after each comma. That also refuses a trailing comma.
    if (reader.take(']'))
        return reader.atEnd() ? std::optional(units) : std::nullopt;
    do {
        if (!reader.take('{'))
            return std::nullopt;
        UnitFileState unit;
        if (!reader.take('}')) {
            do {
                auto key = reader.string();
                if (!key || !reader.take(':'))
                    return std::nullopt;
                auto value = reader.scalar();
                if (!value)
                    return std::nullopt;
                // Other keys are read and dropped. A bare word such as null leaves the field as it
                // was, and of two equal keys the later string wins.
                if (*key == "unit_file" && *value)
                    unit.name = std::move(**value);
                else if (*key == "state" && *value)
                    unit.state = std::move(**value);
            } while (reader.take(','));
            if (!reader.take('}'))
                return std::nullopt;
        }
        // An object without a unit name, {} included, is left out without failing the table.
        if (!unit.name.empty())
            units.push_back(std::move(unit));
    } while (reader.take(','));
    if (!reader.take(']') || !reader.atEnd())
        return std::nullopt;
    return units;
}

// The answer is inverted against the word: "enabled" gives false and "masked" gives true. Callers
// must keep false apart from nothing, which "static" gives.
std::optional<bool> disabledState(std::string_view state)
{
    if (state == "enabled" || state == "enabled-runtime")
        return false;
    if (state == "disabled" || state == "masked" || state == "masked-runtime" || state == "linked" ||
        state == "linked-runtime")
        return true;
    return std::nullopt;
}

std::vector<Properties> parseShow(std::string_view text)
{
    std::vector<Properties> units;
    Properties current;
    std::size_t at = 0;
    // With <= a text ending in a newline yields one last empty line, and the loop still ends
    // because each step goes at least one past the line's end.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.empty()) {
            // Several empty lines in a row add no empty block.
            if (!current.empty())
                units.push_back(std::move(current));
            current = {};
        } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos && equals > 0) {
            // Split at the first = only, so a value may hold more of them: "Description=a=b" gives
            // the value "a=b". A repeated key keeps its last value.
            current.insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
        }
        at = end + 1;
    }
    if (!current.empty())
        units.push_back(std::move(current));
    return units;
}

std::optional<std::string> execStartProgram(std::string_view value)
{
    // The path is always the first field; an argument that looks like one never counts.
    constexpr std::string_view lead = "{ path=";
    if (!value.starts_with(lead))
        return std::nullopt;
    // In "{ path=/usr/bin/x ; argv[]=..." the lead is 7 long and the separator is found at 17, so
    // the 10 characters between them are the program. Without a separator the rest of the value is
    // taken.
    std::size_t end = value.find(" ;", lead.size());
    if (end == std::string_view::npos)
        end = value.size();
    const std::string_view program = value.substr(lead.size(), end - lead.size());
    if (program.empty() || program.front() != '/')
        return std::nullopt;
    return std::string(program);
}

namespace {

// The whole value must be a number in range: "12" gives 12, while "", "12a", " 12" and an
// overflowing one give nothing.
std::optional<long> number(const Properties &unit, const char *key)
{
    const auto found = unit.find(key);
    if (found == unit.end())
        return std::nullopt;
    long value = 0;
    const char *begin = found->second.data();
    const char *end = begin + found->second.size();
    const auto [ptr, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

std::string lastExit(const Properties &unit)
{
    // ExecMainCode holds the si_code of the main process's end: 1 exited, 2 killed, 3 dumped core.
    const long code = number(unit, "ExecMainCode").value_or(0);
    const auto status = number(unit, "ExecMainStatus");
    // Without a readable status there is nothing to print, whatever the code says.
    if (!status)
        return "-";
    if (code == 1)
        return std::to_string(*status);
    // Here the status is a signal number: code 2 with status 9 gives "-9", while code 1 with
    // status 3 gives "3" above.
    if (code == 2 || code == 3)
        return "-" + std::to_string(*status);
    return "-";
}

long mainPid(const Properties &unit)
{
    const long pid = number(unit, "MainPID").value_or(0);
    return pid > 0 ? pid : 0;
}

std::optional<std::string> description(const Properties &unit)
{
    const auto found = unit.find("Description");
    if (found == unit.end())
        return std::nullopt;
    std::string text = found->second;
    if (text.size() > kMaxDescription) {
        // The text is longer than the limit, so the byte at 256 exists. If a three-byte character
        // starts at 255, byte 256 is a continuation byte, the cut steps back to 255 and the whole
        // character goes.
        std::size_t cut = kMaxDescription;
        // Back to the first byte of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    // The cast keeps bytes from 0x80 up, parts of UTF-8 characters, from comparing as negative
    // where char is signed. Replacing comes before trimming, so tabs and newlines at the ends go
    // as well.
    for (char &c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    // Compared after the clean-up, so a name with blanks around it still counts as a repeat.
    // Without an Id the text is kept.
    const auto id = unit.find("Id");
    if (id != unit.end() && text == id->second)
        return std::nullopt;
    return text;
}

} // namespace corvint::SystemdAnswers
