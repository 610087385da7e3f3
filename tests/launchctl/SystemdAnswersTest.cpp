/*
 * Feeds stored systemctl output and hand-written fragments to the static functions of
 * SystemdAnswers and compares what comes back. fixture() reads the stored files; the other inputs
 * are literals. parseUnitFiles() and parseShow() take a whole output and give rows or property
 * maps, and the other functions each judge a single value or map, so the show test hands
 * parseShow()'s maps on to mainPid() and lastExit(). The tests share no state and start no tool.
 */
#include "launchctl/SystemdAnswers.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace corvint;

namespace {

// A file that doesn't open is recorded as a failure but doesn't stop the test: readAll() then
// gives nothing and the caller goes on with an empty string. The path is joined to
// CORVINT_FIXTURES by the preprocessor, so that macro has to be a string literal.
std::string fixture(const char *name)
{
    QFile file(QStringLiteral(CORVINT_FIXTURES "/systemd/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().toStdString();
}

} // namespace

TEST(SystemdAnswers, readsTheUnitFileTableOfARealSystemctl)
{
    const auto units = SystemdAnswers::parseUnitFiles(fixture("list-unit-files.json"));
    ASSERT_TRUE(units);
    // The count and the first row belong to this fixture; replacing the file means changing both.
    ASSERT_EQ(units->size(), 108u);
    EXPECT_EQ(units->front(), (SystemdAnswers::UnitFileState{"apt-daily-upgrade.service", "static"}));
    const auto masked =
        std::find_if(units->begin(), units->end(), [](const auto &unit) { return unit.name == "cryptdisks.service"; });
    ASSERT_NE(masked, units->end());
    EXPECT_EQ(masked->state, "masked");
}

TEST(SystemdAnswers, unitFileTableThatIsNotOneGivesNothing)
{
    // Each text breaks at another place: no array, a missing value, an end inside an object or
    // just after a backslash, text after the array. One fault discards the whole table: the last
    // text holds a complete row before its stray comma and still gives nothing.
    for (const char *text : {"", "Failed to connect to bus: No medium found", "[", "[{]", "[{\"unit_file\":}]",
                             "[{\"unit_file\":\"a.service\"", "[{\"unit_file\":\"a\\", "{}", "[] trailing",
                             "[{\"unit_file\":\"a.service\",\"state\":\"enabled\"},]"})
        EXPECT_FALSE(SystemdAnswers::parseUnitFiles(text)) << text;
    // An empty array is a valid answer and differs from no answer; white space around it is
    // allowed.
    const auto empty = SystemdAnswers::parseUnitFiles(" [ ] \n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Numbers, booleans and nulls are read past; a row without a name is dropped.
    const auto odd = SystemdAnswers::parseUnitFiles(
        R"([{"state":"enabled"},{"unit_file":"q\"x.service","state":"disabled","preset":null,"n":-1.5e3,"b":true}])");
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->size(), 1u);
    EXPECT_EQ(odd->front().name, "q\"x.service");
}

TEST(SystemdAnswers, enablementStatesMapToOverrides)
{
    // True means disabled, false enabled, and nullopt that the state settles neither. Masked and
    // linked units count as disabled; an unknown or empty state falls under nullopt.
    const std::vector<std::pair<const char *, std::optional<bool>>> table{
        {"enabled", false},       {"enabled-runtime", false},  {"disabled", true},
        {"masked", true},         {"masked-runtime", true},    {"linked", true},
        {"linked-runtime", true}, {"static", std::nullopt},    {"indirect", std::nullopt},
        {"alias", std::nullopt},  {"generated", std::nullopt}, {"transient", std::nullopt},
        {"bad", std::nullopt},    {"", std::nullopt}};
    for (const auto &[state, expected] : table)
        EXPECT_EQ(SystemdAnswers::disabledState(state), expected) << state;
}

TEST(SystemdAnswers, showBlocksGiveLastExitsAndPids)
{
    const auto units = SystemdAnswers::parseShow(fixture("show-system.txt"));
    ASSERT_EQ(units.size(), 7u);
    // Id, main pid and last exit. Pid 0 means no main process. The exit is text because "-" stands
    // for none beside numbers such as "3" and "-9".
    const std::vector<std::tuple<std::string, long, std::string>> expected{
        {"cron.service", 612, "-"},
        {"failing.service", 0, "3"},
        {"acme-backup.service", 0, "-9"},
        {"removed-long-ago.service", 0, "-"},
        {"still-running.service", 4410, "-"},
        {"never-found.service", 0, "-"},
        {"app-org.example.Editor-5120.service", 5120, "-"}};
    for (std::size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].at("Id"), std::get<0>(expected[i]));
        EXPECT_EQ(SystemdAnswers::mainPid(units[i]), std::get<1>(expected[i])) << i;
        EXPECT_EQ(SystemdAnswers::lastExit(units[i]), std::get<2>(expected[i])) << i;
    }
    // Damaged numbers read as none; a line without "=" is skipped.
    const auto damaged = SystemdAnswers::parseShow("MainPID=12x\nExecMainCode=1\nExecMainStatus=\nnoise\n\n\n");
    // The trailing blank lines add no further blocks. "12x" gives pid 0 rather than 12, and the
    // empty status gives no exit although a code is present.
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(SystemdAnswers::mainPid(damaged[0]), 0);
    EXPECT_EQ(SystemdAnswers::lastExit(damaged[0]), "-");
}

TEST(SystemdAnswers, descriptionIsOneLineOfTheUnitsOwnWords)
{
    // 254 ASCII bytes, then a three-byte character across the cap.
    const std::string longText = std::string(254, 'd') + "\u2026 more";
    // Each control character becomes one space and the ends are trimmed, so "and\x7f bells" keeps
    // two spaces. A description that is blank or only repeats the Id gives nothing. A character
    // that would be cut in half is dropped whole, which leaves 254 bytes.
    const std::vector<std::pair<SystemdAnswers::Properties, std::optional<std::string>>> table{
        {{{"Id", "a.service"}, {"Description", "Daily backup"}}, "Daily backup"},
        {{{"Id", "a.service"}, {"Description", " \tline\rbreaks\x1b[31m and\x7f bells\a "}},
         "line breaks [31m and  bells"},
        {{{"Id", "a.service"}, {"Description", "a.service"}}, std::nullopt},
        {{{"Id", "a.service"}, {"Description", "  \t "}}, std::nullopt},
        {{{"Id", "a.service"}, {"Description", ""}}, std::nullopt},
        {{{"Id", "a.service"}}, std::nullopt},
        {{{"Description", "No Id"}}, "No Id"},
        {{{"Id", "a.service"}, {"Description", longText}}, std::string(254, 'd')},
        {{{"Id", "a.service"}, {"Description", std::string(300, 'x')}},
         std::string(SystemdAnswers::kMaxDescription, 'x')},
    };
    for (const auto &[unit, expected] : table)
        EXPECT_EQ(SystemdAnswers::description(unit), expected) << unit.begin()->second;
}

TEST(SystemdAnswers, programOfExecStart)
{
    // The path must come first inside the brace and be absolute, and it runs to the " ;", so the
    // space in "/opt/My App/run" survives. A path= among the arguments, as in the third row, is
    // not taken.
    const std::vector<std::pair<std::string, std::optional<std::string>>> table{
        {"{ path=/usr/bin/acme-backup ; argv[]=/usr/bin/acme-backup --daily ; ignore_errors=no }",
         "/usr/bin/acme-backup"},
        {"{ path=/opt/My App/run ; argv[]=/opt/My App/run ; }", "/opt/My App/run"},
        {"{ argv[]=/bin/x path=/evil ; }", std::nullopt},
        {"{ path=relative ; }", std::nullopt},
        {"", std::nullopt},
        {"{ path= ; }", std::nullopt}};
    for (const auto &[value, expected] : table)
        EXPECT_EQ(SystemdAnswers::execStartProgram(value), expected) << value;
}
