#include "FuzzCheck.h"

#include "launchctl/LaunchctlCommand.h"
#include "launchctl/SystemdAnswers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvint;

// The bytes as each of systemctl's answers the service-manager stand-in reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const auto units = SystemdAnswers::parseUnitFiles(text)) {
        for (const auto &unit : *units)
            FUZZ_CHECK(!unit.name.empty());
    }
    for (const auto &unit : SystemdAnswers::parseShow(text)) {
        FUZZ_CHECK(!unit.empty());
        FUZZ_CHECK(SystemdAnswers::mainPid(unit) >= 0);
        const std::string exit = SystemdAnswers::lastExit(unit);
        FUZZ_CHECK(!exit.empty() && exit.find_first_of(" \t\n") == std::string::npos);
        if (const auto description = SystemdAnswers::description(unit)) {
            FUZZ_CHECK(!description->empty() && description->size() <= SystemdAnswers::kMaxDescription);
            FUZZ_CHECK(description->front() != ' ' && description->back() != ' ');
            for (const char c : *description)
                FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        }
        for (const auto &[key, value] : unit) {
            FUZZ_CHECK(!key.empty() && key.find('\n') == std::string::npos);
            if (const auto program = SystemdAnswers::execStartProgram(value))
                FUZZ_CHECK(program->front() == '/');
        }
    }
    if (LaunchctlCommand::isValidUnitName(text))
        FUZZ_CHECK(text.ends_with(".service") && text.size() <= 255 && text.find('/') == std::string_view::npos);
    return 0;
}
