/*
 * Gives one text to four parsers and checks that no label keeps a character that should have ended
 * it, such as a quote, tab or newline.
 */
#include "FuzzCheck.h"

#include "core/LaunchctlParser.h"

#include <QString>
#include <cstddef>
#include <cstdint>

using namespace corvint;

// The same text as "print", "print-disabled" and job-listing output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const auto &entry : LaunchctlParser::parsePrintServices(text)) {
        // A pid of 0 or below means "not running" and is dropped.
        FUZZ_CHECK(!entry.pid || *entry.pid >= 1);
        FUZZ_CHECK(!entry.label.isEmpty() && !entry.label.contains(u'\n'));
    }
    // A description must have text on a single line, while the disabled list below carries only a
    // flag beside its label.
    for (const auto &[label, words] : LaunchctlParser::parseDescriptions(text))
        FUZZ_CHECK(!label.contains(u'"') && !label.contains(u'\n') && !words.isEmpty() && !words.contains(u'\n'));
    for (const auto &[label, off] : LaunchctlParser::parseDisabled(text))
        FUZZ_CHECK(!label.contains(u'"') && !label.contains(u'\n'));
    // A tab inside a label would mean that two columns had run together.
    for (const auto &entry : LaunchctlParser::parseList(text))
        FUZZ_CHECK(!entry.label.isEmpty() && !entry.label.contains(u'\t') && !entry.label.contains(u'\n'));
    return 0;
}
