#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvint {

// One developer entry as `corvint --dev <entry> [arguments]` names it.
struct DevCommand {
    enum class Entry { shots, site, demo, gridfuzz, soak, motion, audit, selftestRun, selftestHang };

    Entry entry = Entry::shots;
    QString folder;
    // Seconds to let the window settle before the first picture.
    double wait = 0;
    // shots: the raw values of the pages to picture; empty: all.
    QStringList pages;
    // site: on demo data.
    bool demo = false;
    // gridfuzz: the number of random updates, and the time that bounds them.
    std::int64_t iterations = 0;
    // gridfuzz: the bound, if any; soak: how long the page stays live (always set; 0 or less: set up only).
    std::optional<double> seconds;
    // soak: a page's raw value, "menubar" or "none".
    QString target;
    // motion: on the declarative Processes page.
    bool declarative = false;
    // selftest-run, selftest-hang: the probe app's executable.
    QString probe;

    // The arguments after "--dev"; none when they name no entry or don't fit it.
    static std::optional<DevCommand> parse(const QStringList &arguments);
    static QString usage();
};

} // namespace corvint
