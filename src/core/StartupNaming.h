#pragma once

#include "core/CodeSigning.h"
#include "core/InstalledApp.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace corvint {

// How a startup item is named for people: labels and bundle ids split into words, the installed app that owns an
// item, and the vendor by which ownerless items are grouped. Pure text rules over constant word tables; any thread.
namespace StartupNaming {

// A label cut at its dots. For a reverse-domain label the vendor word (lower case) and the segments after it.
struct Parts {
    QStringList segments;
    std::optional<QString> vendor;
    QStringList rest;

    bool operator==(const Parts &) const = default;
};

struct Input {
    std::optional<QString> label;
    std::optional<QString> program;
    bool isScript = false;
    std::optional<InstalledApp> registeringApp;
    QStringList associatedBundleIDs;
};

struct Result {
    QString displayName;
    std::optional<QString> detail;
    std::optional<InstalledApp> ownerApp;
    std::optional<QString> vendorKey;
    std::optional<QString> vendorName;

    bool operator==(const Result &) const = default;
};

// The publisher of an item whose signature cannot be read.
inline const QString uncheckable = QStringLiteral("Can't be checked");

using BundleLookup = std::function<std::optional<InstalledApp>(const QString &bundlePath)>;

Parts split(const QString &label);
QString normalized(const QString &text);
QStringList words(const QString &text);
QStringList camelWords(const QString &piece);
QString humanize(const QString &text);
bool isUsableName(const QString &name);
bool isInterpreter(const std::optional<QString> &program);
std::optional<QString> scriptPath(const std::optional<QString> &program, const QStringList &arguments);
bool isHomebrew(const std::optional<QString> &label, const std::optional<QString> &program);

bool isGenericWord(const QString &word);  // by its normalised form
bool isPlatformWord(const QString &word); // by its lower-case form

Result name(const Input &input, const std::vector<InstalledApp> &apps, const BundleLookup &appAt);
std::optional<QString> detail(const QStringList &from, const QString &owner, const std::optional<QString> &vendor);
QString publisher(bool missing, bool isScript, bool isHomebrew, bool inUserLibrary,
                  const std::optional<CodeSigning::Signature> &signature);

// The name a file manager shows for a bundle: a desktop entry's Name, else the last path component without one
// trailing ".app".
QString appName(const QString &path);
// The installed app that owns a reverse-domain label, by the label's leading segments and best agreeing rest.
std::optional<InstalledApp> matchApp(const Parts &parts, const std::vector<InstalledApp> &apps);
// How many leading words agree (equal, or a prefix of at least four characters followed by a non-letter).
int score(const QStringList &a, const QStringList &b);

} // namespace StartupNaming

} // namespace corvint
