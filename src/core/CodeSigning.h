#pragma once

#include "proc/FsRoot.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace corvint {

// Who stands behind a program file, sorted into a few classes. Answers are kept for the rest of the run: the same
// programs are asked about on every load of the startup list and in a process's properties.
namespace CodeSigning {

struct Signature {
    enum class Kind { developer, apple, appStore, unidentified, unsignedCode, unreadable };

    Kind kind = Kind::unreadable;
    QString developerName; // only for developer
    QString package;       // the installed package that ships the file, where one does

    static Signature developer(QString name) { return {Kind::developer, std::move(name), {}}; }
    static Signature of(Kind kind) { return {kind, {}, {}}; }

    bool operator==(const Signature &) const = default;
};

// The publisher text of a signature: the developer's name, the system maker's name, the store's name, "Unsigned
// (ad hoc)"; nothing for unsigned and unreadable.
std::optional<QString> publisherText(const Signature &signature);

// The class of a signing certificate's subject summary (nothing: no certificates) and whether the code carries an
// identifier.
Signature classify(const std::optional<QString> &leafSummary, bool hasIdentifier);

// Answers the uncached paths of one request, in order.
using Source = std::function<std::vector<Signature>(const QStringList &paths)>;

// The Linux source: a Flatpak or Snap installation is the store's; a ".desktop" file stands for what it starts; a
// file of an installed package is its maintainer's, the system maker's when the maintainer's address is at the
// distribution's domain; a file no package lists is unsigned. No package database, or no file: unreadable.
struct PackageSourceOptions {
    FsRoot root;
    QString dataHome;       // $XDG_DATA_HOME
    QStringList searchPath; // $PATH

    static PackageSourceOptions fromEnvironment();
};
Source packageSource(PackageSourceOptions options);

// The cache of answers by exact path text. It only grows, and a failed answer is kept like any other. Lookups run
// outside the lock, so two threads may look one new path up at once; the later answer is the one kept.
class Cache {
public:
    explicit Cache(Source source);

    Signature signature(const QString &path);
    // Answers every uncached path in one request of the source.
    void prefetch(const QStringList &paths);

private:
    Source m_source;
    std::mutex m_mutex;
    QHash<QString, Signature> m_answers;
};

// The process-wide cache over the package source from the environment.
Cache &shared();

Signature signature(const QString &path);
void prefetch(const QStringList &paths);
std::optional<QString> publisher(const QString &path);

} // namespace CodeSigning

} // namespace corvint
