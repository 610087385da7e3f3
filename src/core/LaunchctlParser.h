#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Reads the service-manager tool's "print", "print-disabled" and job-listing output. Never fails: text it can't read
// gives an empty result or is skipped line by line.
namespace corvint::LaunchctlParser {

struct Entry {
    QString label;
    std::optional<std::int32_t> pid;
    std::optional<QString> lastExit;

    bool operator==(const Entry &) const = default;
};

// The services block of a domain's "print" output, in the order of its lines.
std::vector<Entry> parsePrintServices(QStringView text);

// Label -> the service's own words for what it does, from the "descriptions" block of a domain's "print" output
// (units have one, launchd jobs don't): lines of "\"<label>\" => <text>"; nothing without a whole block.
std::map<QString, QString> parseDescriptions(QStringView text);

// Label -> switched off, from "print-disabled" output; the last line of a label wins.
std::map<QString, bool> parseDisabled(QStringView text);

// The tab-separated job listing with one header line.
std::vector<Entry> parseList(QStringView text);

} // namespace corvint::LaunchctlParser
