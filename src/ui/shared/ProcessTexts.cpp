/*
 * Maps process names to symbol names and machine names to display words. The symbol lookup tries
 * name prefixes first, then two exact-match tables, and ends with a general symbol, so it gives a
 * name for any sample. The tables and the host's architecture are function-local statics: they are
 * built at the first call and kept until the program ends.
 */
#include "ui/shared/ProcessTexts.h"

#include "platform/HostMachine.h"

#include <QHash>

#include <initializer_list>
#include <utility>

namespace corvint::ProcessTexts {

namespace {

using SymbolRows = std::initializer_list<std::pair<const char *, std::initializer_list<const char *>>>;

// Turns rows of one symbol with many names into a hash from name to symbol. Inserting replaces an
// earlier entry, so a name listed twice in a table would take the symbol of its later row.
QHash<QString, QString> symbolTable(SymbolRows rows)
{
    QHash<QString, QString> table;
    for (const auto &[symbol, names] : rows)
        for (const char *name : names)
            table.insert(QString::fromLatin1(name), QString::fromLatin1(symbol));
    return table;
}

const QHash<QString, QString> &designedSymbols()
{
    // Lookups are exact and mind case, which is why both "python" and "Python" are listed.
    // Building the table once spares every later lookup the work.
    static const QHash<QString, QString> table = symbolTable({
        {"magnifyingglass", {"corespotlightd", "Spotlight"}},
        {"cpu", {"kernel_task"}},
        {"power", {"launchd"}},
        {"macwindow", {"WindowServer"}},
        {"clock.arrow.circlepath", {"backupd", "backupd-helper"}},
        {"speaker.wave.2", {"coreaudiod", "audiomxd"}},
        {"location", {"locationd"}},
        {"icloud", {"cloudd", "bird", "fileproviderd"}},
        {"arrow.down.circle", {"softwareupdated"}},
        {"lock", {"syspolicyd", "securityd", "trustd", "opendirectoryd", "authd"}},
        {"bolt", {"powerd", "thermalmonitord"}},
        {"wifi", {"airportd", "wifip2pd", "wifianalyticsd"}},
        {"network", {"mDNSResponder", "configd", "symptomsd", "networkserviceproxy", "nesessionmanager"}},
        {"photo", {"photoanalysisd", "photolibraryd", "mediaanalysisd"}},
        {"terminal", {"zsh",       "bash",       "sh",      "fish",   "login", "tmux",  "screen",         "ssh",
                      "sshd",      "python",     "python3", "Python", "node",  "ruby",  "perl",           "java",
                      "osascript", "caffeinate", "sleep",   "git",    "make",  "swift", "swift-frontend", "claude"}},
    });
    return table;
}

// The processes of a Linux desktop, consulted after the table above.
const QHash<QString, QString> &linuxSymbols()
{
    static const QHash<QString, QString> table = symbolTable({
        {"power", {"systemd"}},
        {"macwindow", {"Xorg", "Xwayland", "gnome-shell", "kwin_x11", "kwin_wayland"}},
        {"speaker.wave.2", {"pipewire", "wireplumber", "pulseaudio"}},
        {"network", {"NetworkManager", "systemd-resolved", "avahi-daemon"}},
        {"wifi", {"wpa_supplicant", "iwd"}},
        {"lock", {"polkitd", "gnome-keyring-daemon"}},
        {"bolt", {"upowerd", "thermald"}},
        {"magnifyingglass", {"tracker-miner-fs-3", "baloo_file"}},
        {"arrow.down.circle", {"packagekitd"}},
    });
    return table;
}

} // namespace

bool appleSilicon()
{
    // The machine name is compared once and the answer kept, as the host's architecture doesn't
    // change while the program runs.
    static const bool arm = HostMachine::machine() == QLatin1String("aarch64");
    return arm;
}

QString architectureWord(const QString &machine)
{
    if (machine == QLatin1String("aarch64"))
        return QStringLiteral("ARM64");
    if (machine == QLatin1String("x86_64"))
        return QStringLiteral("x86-64");
    // An architecture without a word of its own is shown unchanged: "riscv64" stays "riscv64".
    return machine;
}

const QString &hostArchitecture()
{
    // The static makes it possible to return a reference, which stays valid for later callers.
    static const QString word = architectureWord(HostMachine::machine());
    return word;
}

QString symbol(const ProcSample &sample)
{
    const QString &name = sample.name;
    // The prefixes cover families of names that a table of exact names can't: "mds_stores" begins
    // with "mds" and gets the magnifying glass. Being tested first, they win over both tables.
    if (name.startsWith(QLatin1String("mdworker")) || name.startsWith(QLatin1String("mds")))
        return QStringLiteral("magnifyingglass");
    // The shared table comes before the Linux one, so a name in both would take its symbol from
    // here.
    if (const auto it = designedSymbols().constFind(name); it != designedSymbols().constEnd())
        return *it;
    if (const auto it = linuxSymbols().constFind(name); it != linuxSymbols().constEnd())
        return *it;
    return QStringLiteral("gearshape");
}

} // namespace corvint::ProcessTexts
