/*
 * Works out what to call a startup item: a display name, an optional detail, a vendor and a
 * publisher line. The name function leads: it splits the label into segments, looks for an owning
 * app, and then either names the item after that app or builds a name from the label's words. Text
 * is compared in lowercase or normalized form and mostly walked by grapheme, so an accent stays
 * with its letter. The word tables are built on first use and only read afterwards, so calls share
 * no changing state. The publisher, interpreter and Homebrew checks stand beside that path, and
 * callers pass their results in.
 */
#include "core/StartupNaming.h"

#include "core/DisplayNames.h"
#include "platform/DesktopEntries.h"
#include "platform/DesktopEntryFile.h"
#include "platform/PlatformWords.h"
#include "platform/RegularFile.h"
#include "platform/WindowApps.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <utility>

namespace corvint::StartupNaming {

namespace {

// Compared with the lowercased file name of a program. Versioned names such as python3.11 aren't
// listed, as isInterpreter handles them through kVersionedStems.
const QSet<QString> &interpreters()
{
    static const QSet<QString> set{"sh",   "bash", "zsh",       "dash",   "ksh",     "csh",     "tcsh",
                                   "fish", "env",  "osascript", "python", "python2", "python3", "perl",
                                   "ruby", "node", "php",       "deno",   "bun",     "pwsh"};
    return set;
}

// First segments that mark a label as reverse DNS. split accepts any two letters as a country code
// as well, so the longer entries are the ones that decide.
const QSet<QString> &genericTLDs()
{
    static const QSet<QString> set{"com", "org", "net",  "io",  "app", "dev", "co",     "me",       "ai",    "tv",
                                   "edu", "gov", "info", "biz", "cc",  "sh",  "xyz",    "pro",      "tech",  "so",
                                   "to",  "fm",  "ly",   "is",  "gg",  "ws",  "studio", "software", "tools", "systems"};
    return set;
}

// Consulted only after a two-character first segment, for labels such as uk.co.acme.sync where the
// vendor comes third.
const QSet<QString> &secondLevel()
{
    static const QSet<QString> set{"co", "com", "ne", "or", "ac", "go", "net", "org", "gov", "edu", "ltd", "plc"};
    return set;
}

const QSet<QString> &platformWords()
{
    static const QSet<QString> set{"osx", "macos", "mac", "darwin"};
    return set;
}

// Entries must be lowercase and without punctuation, because isGenericWord normalizes its word
// before the lookup: Login-Helper is found as loginhelper.
const QSet<QString> &genericWords()
{
    static const QSet<QString> set{"helper",        "helpertool",  "agent",     "daemon",        "service", "services",
                                   "client",        "launcher",    "updater",   "xpcservice",    "socket",  "server",
                                   "startuphelper", "loginhelper", "loginitem", "launchathelper"};
    return set;
}

// Gives the words for pieces whose spelling may show no break. Keys must be lowercase. The entry
// for autoupdate works the other way round: it keeps AutoUpdate as one word, where camelWords
// would make two.
const QHash<QString, QStringList> &compounds()
{
    static const QHash<QString, QStringList> map{
        {"startuphelper", {"Startup", "Helper"}}, {"loginhelper", {"Login", "Helper"}},
        {"launchhelper", {"Launch", "Helper"}},   {"helpertool", {"Helper", "Tool"}},
        {"loginitem", {"Login", "Item"}},         {"xpcservice", {"XPC", "Service"}},
        {"autoupdate", {"AutoUpdate"}},           {"launchatlogin", {"Launch", "At", "Login"}},
    };
    return map;
}

constexpr std::array<QLatin1StringView, 3> kVersionedStems{QLatin1StringView("python"), QLatin1StringView("perl"),
                                                           QLatin1StringView("ruby")};
const QString kHomebrewLabel = QStringLiteral("homebrew.mxcl.");
constexpr std::array<QLatin1StringView, 3> kHomebrewPrograms{
    QLatin1StringView("/usr/local/Cellar/"), QLatin1StringView("/usr/local/opt/"), QLatin1StringView("/opt/homebrew/")};

// User-perceived characters.
QStringList graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary returns -1 when no boundary is left. The text between two boundaries is one
    // entry, so an e followed by a combining accent counts as a single character.
    while (finder.toNextBoundary() >= 0) {
        const qsizetype end = finder.position();
        if (end > start)
            out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

// Joins a surrogate pair into one code point, so characters outside the basic plane are classified
// correctly. Empty text gives 0, which is neither a letter nor a number.
char32_t firstScalar(const QString &grapheme)
{
    if (grapheme.isEmpty())
        return 0;
    if (grapheme.size() >= 2 && grapheme[0].isHighSurrogate() && grapheme[1].isLowSurrogate())
        return QChar::surrogateToUcs4(grapheme[0], grapheme[1]);
    return grapheme[0].unicode();
}

bool isNumber(const QString &g)
{
    return QChar::isNumber(firstScalar(g));
}
bool isLetter(const QString &g)
{
    return QChar::isLetter(firstScalar(g));
}
bool isUpper(const QString &g)
{
    return QChar::isUpper(firstScalar(g));
}
bool isLower(const QString &g)
{
    return QChar::isLower(firstScalar(g));
}

// Empty text isn't a number here, whereas allNumbersAndDots accepts it.
bool allNumbers(const QString &text)
{
    const QStringList chars = graphemes(text);
    if (chars.isEmpty())
        return false;
    for (const QString &g : chars) {
        if (!isNumber(g))
            return false;
    }
    return true;
}

// Accepts 3 and 3.11 but not 3-config, which is how isInterpreter tells python3.11 from
// python3-config.
bool allNumbersAndDots(const QString &text)
{
    for (const QString &g : graphemes(text)) {
        if (g != u"." && !isNumber(g))
            return false;
    }
    return true;
}

// Recognises long hexadecimal identifiers, which words leaves out of names. The minimum of 16
// characters keeps ordinary words made of the letters a to f, such as facade.
bool isHexPiece(const QString &piece)
{
    const QStringList chars = graphemes(piece);
    if (chars.size() < 16)
        return false;
    for (const QString &g : chars) {
        const char16_t c = g.size() == 1 ? g[0].unicode() : 0;
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

QStringList lowered(const QStringList &list)
{
    QStringList out;
    out.reserve(list.size());
    for (const QString &s : list)
        out << s.toLower();
    return out;
}

// A path that ends in a slash gives an empty name.
QString lastComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// Changes only the first character and leaves the rest as written. The remainder is cut by the
// original character's length, because uppercasing can lengthen it, as when ß becomes SS.
QString upperFirst(const QString &word)
{
    const QStringList chars = graphemes(word);
    if (chars.isEmpty())
        return word;
    return chars.front().toUpper() + word.mid(chars.front().size());
}

} // namespace

bool isGenericWord(const QString &word)
{
    return genericWords().contains(normalized(word));
}

bool isPlatformWord(const QString &word)
{
    return platformWords().contains(word.toLower());
}

// Divides a label into segments, vendor and rest. For com.acme.app-1.2.helper the segments are
// com, acme, app-1.2 and helper, the vendor is acme, and the rest is app-1.2 and helper. A label
// that doesn't start like reverse DNS has no vendor, and its rest is all of its segments.
Parts split(const QString &label)
{
    QStringList segments;
    for (const QString &piece : label.split(u'.', Qt::SkipEmptyParts)) {
        if (!segments.isEmpty() && allNumbers(piece)) {
            const QStringList lastChars = graphemes(segments.back());
            const QString last = lastChars.isEmpty() ? QString() : lastChars.back();
            // Puts a version back together that the dots cut apart. The number is joined only
            // after a digit, a dash or an at sign, so app-1 and 2 become app-1.2 while tool and 2
            // stay separate.
            if (isNumber(last) || last == u"-" || last == u"@") {
                segments.back() += u'.' + piece;
                continue;
            }
        }
        segments << piece;
    }
    Parts parts{segments, std::nullopt, segments};
    if (segments.size() < 2)
        return parts;
    const QString first = segments.front().toLower();
    const QStringList firstChars = graphemes(first);
    const bool countryCode = firstChars.size() == 2 && isLetter(firstChars[0]) && isLetter(firstChars[1]);
    if (!genericTLDs().contains(first) && !countryCode)
        return parts;
    // The vendor normally comes second, but third in uk.co.acme.sync. Three segments are required
    // so that index 2 exists; uk.co keeps co as its vendor.
    qsizetype vendorIndex = 1;
    if (firstChars.size() == 2 && segments.size() >= 3 && secondLevel().contains(segments[1].toLower()))
        vendorIndex = 2;
    parts.vendor = segments[vendorIndex].toLower();
    parts.rest = segments.mid(vendorIndex + 1);
    return parts;
}

// Reduces text to lowercase letters, numbers and marks, so Foo-Bar 2 and foobar2 compare equal.
// Text made only of punctuation becomes empty.
QString normalized(const QString &text)
{
    QString out;
    for (const char32_t c : text.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// Splits before a capital that starts a new word: fooBar2Sync gives foo, Bar2 and Sync. A run of
// capitals stays together until its last one leads a lowercase letter, so VPNHelper gives VPN and
// Helper.
QStringList camelWords(const QString &piece)
{
    const QStringList chars = graphemes(piece);
    QStringList out;
    QString current;
    qsizetype currentLength = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const QString &c = chars[i];
        if (isUpper(c) && currentLength > 0) {
            // A current word that isn't empty implies an earlier character, so the index i - 1 is
            // valid.
            const QString &before = chars[i - 1];
            const bool close = isLower(before) || (isNumber(before) && !isUpper(before)) ||
                               (isUpper(before) && i + 1 < chars.size() && isLower(chars[i + 1]));
            if (close) {
                out << current;
                current.clear();
                currentLength = 0;
            }
        }
        current += c;
        ++currentLength;
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

// Makes display words in stages: cut at separators, drop long hexadecimal pieces, expand known
// compounds, split the rest at capitals, and finally rejoin version numbers. The result can be
// empty, so callers need a fallback.
QStringList words(const QString &text)
{
    QStringList appended;
    // Split at dots, dashes, underscores and spaces.
    QStringList pieces;
    QString run;
    for (const QChar c : text) {
        if (c == u'.' || c == u'-' || c == u'_' || c == u' ') {
            // Hands over the finished run and empties it in one step. Separators in a row add no
            // empty pieces.
            if (!run.isEmpty())
                pieces << std::exchange(run, QString());
        } else {
            run += c;
        }
    }
    if (!run.isEmpty())
        pieces << run;
    for (const QString &piece : pieces) {
        if (isHexPiece(piece))
            continue;
        // Looked up before the split at capitals, so startuphelper and StartupHelper both give
        // Startup Helper.
        if (const auto it = compounds().constFind(piece.toLower()); it != compounds().cend()) {
            appended << *it;
            continue;
        }
        for (const QString &word : camelWords(piece)) {
            if (word.isEmpty())
                continue;
            // Only a word made wholly of lowercase letters gets a capital. A letter without case
            // counts as not lowercase, so such words stay as they were written.
            bool anyUpper = false;
            for (const QString &g : graphemes(word)) {
                if (isLetter(g) && !isLower(g))
                    anyUpper = true;
            }
            appended << (anyUpper ? word : upperFirst(word));
        }
    }
    QStringList out;
    for (const QString &word : appended) {
        // The dots inside a version were separators above, so app.2.1.3 arrives as App, 2, 1 and
        // 3. Joining each number to a number before it restores 2.1.3, while App keeps its own
        // place.
        if (!out.isEmpty() && allNumbers(word) && allNumbersAndDots(out.back()))
            out.back() += u'.' + word;
        else
            out << word;
    }
    return out;
}

QString humanize(const QString &text)
{
    return words(text).join(u' ');
}

// Turns down names that are really identifiers: com.acme.agent splits into a vendor and isn't fit
// to show, while Acme Sync is. A space is enough to accept a name.
bool isUsableName(const QString &name)
{
    return !name.isEmpty() && (name.contains(u' ') || !split(name).vendor);
}

bool isInterpreter(const std::optional<QString> &program)
{
    if (!program)
        return false;
    const QString name = lastComponent(*program).toLower();
    if (interpreters().contains(name))
        return true;
    // What follows the stem must be a version: python3.11 leaves 3.11 and passes. The first
    // matching stem settles the answer.
    for (const QLatin1StringView stem : kVersionedStems) {
        if (name.startsWith(stem))
            return allNumbersAndDots(name.mid(stem.size()));
    }
    return false;
}

// The first argument is the program itself, so the script is looked for in the second. An option
// such as -c or a relative path doesn't count, and the result is then empty.
std::optional<QString> scriptPath(const std::optional<QString> &program, const QStringList &arguments)
{
    if (isInterpreter(program) && arguments.size() >= 2 && arguments[1].startsWith(u'/'))
        return arguments[1];
    return std::nullopt;
}

// Either sign is enough: the label's prefix or a program inside one of the Homebrew folders.
bool isHomebrew(const std::optional<QString> &label, const std::optional<QString> &program)
{
    if (label && label->startsWith(kHomebrewLabel))
        return true;
    if (program) {
        for (const QLatin1StringView prefix : kHomebrewPrograms) {
            if (program->startsWith(prefix))
                return true;
        }
    }
    return false;
}

// A desktop entry is named by its own Name value, and by its file name if it can't be read or has
// none. Other paths give their last component without .app.
QString appName(const QString &path)
{
    if (path.endsWith(QLatin1StringView(".desktop"))) {
        if (const auto data = RegularFile::read(path, DesktopEntryFile::kReadLimits)) {
            const QString name = DesktopEntryFile::mainGroup(*data).value(QStringLiteral("Name"));
            if (!name.isEmpty())
                return name;
        }
        // Eight is the length of .desktop, which the path is known to end with.
        return lastComponent(path).chopped(8);
    }
    QString name = lastComponent(path);
    if (name.endsWith(QLatin1StringView(".app")))
        name.chop(4);
    return name;
}

// Counts how many segments agree from the start, stopping at the first that don't. Segments also
// agree when one continues the other after at least four characters with something other than a
// letter: sync matches sync-helper but not syncer, and app is too short to match app-2.
int score(const QStringList &a, const QStringList &b)
{
    int n = 0;
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            const QStringList x = graphemes(a[i]);
            const QStringList y = graphemes(b[i]);
            const QStringList &shorter = x.size() <= y.size() ? x : y;
            const QStringList &longer = x.size() <= y.size() ? y : x;
            // The equal-length test has to come before the last one, which reads the character
            // just past the shorter segment.
            if (shorter.size() < 4 || shorter.size() == longer.size() || longer.mid(0, shorter.size()) != shorter ||
                isLetter(longer[shorter.size()]))
                break;
        }
        ++n;
    }
    return n;
}

// Finds the app from the same vendor whose bundle ID agrees best with the label. It would sooner
// return nothing than choose between equals.
std::optional<InstalledApp> matchApp(const Parts &parts, const std::vector<InstalledApp> &apps)
{
    if (!parts.vendor)
        return std::nullopt;
    // Everything up to and including the vendor: uk, co and acme for uk.co.acme.sync. An app must
    // share all of it to become a candidate.
    const QStringList prefix = lowered(parts.segments.mid(0, parts.segments.size() - parts.rest.size()));
    struct Candidate {
        const InstalledApp *app;
        QStringList rest;
    };
    // Candidates point into apps, which stays unchanged for the whole call. The winner is returned
    // as a copy.
    std::vector<Candidate> candidates;
    for (const InstalledApp &app : apps) {
        if (!app.bundleID)
            continue;
        const QStringList segments = lowered(split(*app.bundleID).segments);
        if (segments.size() < prefix.size() || segments.mid(0, prefix.size()) != prefix)
            continue;
        candidates.push_back({&app, segments.mid(prefix.size())});
    }
    if (candidates.empty())
        return std::nullopt;
    const QStringList itemWords = lowered(parts.rest);
    int best = 0;
    std::vector<int> scores;
    for (const Candidate &c : candidates) {
        scores.push_back(score(c.rest, itemWords));
        best = std::max(best, scores.back());
    }
    // With at least one agreeing segment the highest score wins, but a second app with that score
    // makes the answer unclear and gives nothing.
    if (best >= 1) {
        const InstalledApp *match = nullptr;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (scores[i] != best)
                continue;
            if (match)
                return std::nullopt;
            match = candidates[i].app;
        }
        return *match;
    }
    // Without any agreement, a label is given to the vendor's app only if it says nothing specific
    // and that app is the only candidate. With com.acme.photos installed alone, com.acme.helper
    // goes to it, while com.acme.backup goes to none.
    for (const QString &word : parts.rest) {
        if (!isGenericWord(word) && !isPlatformWord(word))
            return std::nullopt;
    }
    if (candidates.size() == 1)
        return *candidates.front().app;
    return std::nullopt;
}

// Returns what the label says beyond the owner's name. For AcmeSync and helper owned by Acme Sync,
// the words are Acme, Sync and Helper; the first two are stripped and Helper remains.
std::optional<QString> detail(const QStringList &from, const QString &owner, const std::optional<QString> &vendor)
{
    QStringList list;
    for (const QString &piece : from)
        list << words(piece);
    // Holds the owner's name in several cuts: by display words, by spaces and as a whole. A label
    // may repeat any of them.
    QSet<QString> strip;
    for (const QString &w : words(owner))
        strip << normalized(w);
    for (const QString &part : owner.split(u' ', Qt::SkipEmptyParts))
        strip << normalized(part);
    const QString ownerKey = normalized(owner);
    strip << ownerKey;
    if (vendor)
        strip << *vendor;
    bool stripped = true;
    while (stripped && !list.isEmpty()) {
        stripped = false;
        // Tries the longest run of leading words first, so Acme Sync goes in one step. The outer
        // loop starts again after each cut and ends when nothing at the front matches.
        for (qsizetype k = list.size(); k >= 1; --k) {
            if (strip.contains(normalized(list.mid(0, k).join(QString())))) {
                list = list.mid(k);
                stripped = true;
                break;
            }
        }
    }
    const QString text = list.join(u' ');
    const QString key = normalized(text);
    // A remainder that contains the owner's name, or is contained in it, would only repeat it, so
    // no detail is given.
    if (text.isEmpty() || key == ownerKey || ownerKey.contains(key) || key.contains(ownerKey))
        return std::nullopt;
    return text;
}

// The order of the checks sets which fact wins: a missing program hides all else, and a script
// from Homebrew is called Homebrew. The signature matters only for programs that none of the
// earlier checks settled.
QString publisher(bool missing, bool isScript, bool isHomebrew, bool inUserLibrary,
                  const std::optional<CodeSigning::Signature> &signature)
{
    using Kind = CodeSigning::Signature::Kind;
    if (missing)
        return QStringLiteral("Program missing");
    if (isHomebrew)
        return QStringLiteral("Homebrew");
    if (isScript)
        return inUserLibrary ? PlatformWords::apply(QStringLiteral("Script in your Library"))
                             : QStringLiteral("Script for all users");
    // No signature gives the same text as one of the unreadable kind, which leaves the switch
    // below and reaches the final return.
    if (!signature)
        return uncheckable;
    switch (signature->kind) {
    case Kind::apple:
        return PlatformWords::systemMakerName();
    case Kind::appStore:
        return PlatformWords::apply(QStringLiteral("Mac App Store"));
    case Kind::unidentified:
        return QStringLiteral("Unidentified developer");
    case Kind::unsignedCode:
        return QStringLiteral("Not signed");
    case Kind::developer:
        return signature->developerName;
    case Kind::unreadable:
        break;
    }
    return uncheckable;
}

// Looks for the owner from the surest evidence to the weakest: the registering app, the bundle
// around the program, then matches on the label and IDs. With an owner, the label supplies only
// the detail; without one, it supplies the name too.
Result name(const Input &input, const std::vector<InstalledApp> &apps, const BundleLookup &appAt)
{
    const QString label = input.label.value_or(QString());
    // For homebrew.mxcl.redis the name is redis, and no app is looked up. The length check keeps a
    // bare prefix from giving an empty name.
    if (label.startsWith(kHomebrewLabel) && label.size() > kHomebrewLabel.size())
        return {label.mid(kHomebrewLabel.size()), QStringLiteral("Homebrew service"), std::nullopt,
                QStringLiteral("homebrew"), QStringLiteral("Homebrew")};

    const Parts parts = split(label);
    const std::optional<QString> &vendor = parts.vendor;

    std::optional<QString> vendorName;
    // The last part of the first associated ID serves as the vendor's name, so com.acme.photo-sync
    // gives photo sync. Without such an ID the label's vendor is used with a capital, as in Acme.
    const QStringList firstID = input.associatedBundleIDs.isEmpty()
                                    ? QStringList()
                                    : input.associatedBundleIDs.front().split(u'.', Qt::SkipEmptyParts);
    if (!firstID.isEmpty()) {
        QString last = firstID.back();
        last.replace(u'-', u' ').replace(u'_', u' ');
        vendorName = last;
    } else if (vendor) {
        vendorName = upperFirst(*vendor);
    }

    std::optional<InstalledApp> owner = input.registeringApp;
    // Once set, this stops the weaker searches below from replacing the owner.
    bool ruled = owner.has_value();
    if (!ruled && input.program) {
        std::optional<QString> bundle = DisplayNames::outermostApp(input.program);
        if (!bundle)
            bundle = WindowApps::installFolder(*input.program);
        // A program in this folder is a privileged helper installed apart from its app, so the
        // folder entry's name says nothing about the owner.
        if (bundle && !bundle->startsWith(QLatin1StringView("/Library/PrivilegedHelperTools/"))) {
            const QString bundleName = appName(*bundle);
            if (isUsableName(bundleName)) {
                // If the lookup is absent or finds nothing, the bundle still counts as the owner,
                // with the name from its path and no bundle ID.
                owner = appAt ? appAt(*bundle) : std::nullopt;
                if (!owner)
                    owner = InstalledApp{*bundle, bundleName, std::nullopt};
                ruled = true;
            }
        }
    }
    // A script gets no owner from its label; only the registering app or an enclosing bundle can
    // give it one.
    if (!ruled && !input.isScript) {
        owner = matchApp(parts, apps);
        if (!owner) {
            // The IDs are tried in their given order, and the first one that equals an installed
            // app's bundle ID exactly decides.
            for (const QString &id : input.associatedBundleIDs) {
                const auto it =
                    std::find_if(apps.begin(), apps.end(), [&](const InstalledApp &app) { return app.bundleID == id; });
                if (it != apps.end()) {
                    owner = *it;
                    break;
                }
            }
        }
        // A label without a vendor may simply be an app's name: Photo-Sync and Photo Sync both
        // normalize to photosync.
        if (!owner && !vendor && !label.isEmpty()) {
            const QString key = normalized(label);
            const auto it = std::find_if(apps.begin(), apps.end(),
                                         [&](const InstalledApp &app) { return normalized(app.name) == key; });
            if (it != apps.end())
                owner = *it;
        }
    }

    // An item without a vendor takes its key from the owner's name. With neither, the key stays
    // empty.
    std::optional<QString> vendorKey = vendor;
    if (!vendorKey && owner)
        vendorKey = normalized(owner->name);

    if (owner) {
        // Cuts off as much of the label as the owner's bundle ID covers: for
        // com.acme.photos.helper and com.acme.photos only helper is left. The ID must be shorter
        // than the label, so at least one segment remains; otherwise everything after the vendor
        // is used.
        QStringList tail = parts.rest;
        if (owner->bundleID) {
            const QStringList ownerSegments = lowered(split(*owner->bundleID).segments);
            if (ownerSegments.size() < parts.segments.size() &&
                lowered(parts.segments.mid(0, ownerSegments.size())) == ownerSegments)
                tail = parts.segments.mid(ownerSegments.size());
        }
        return {owner->name, detail(tail, owner->name, vendor), owner, vendorKey, vendorName};
    }

    QStringList remaining;
    for (const QString &segment : parts.rest) {
        // Platform words add nothing to a name, so com.acme.mac.sync keeps only sync. A single
        // segment is kept even if it is one, because nothing else would be left.
        if (parts.rest.size() == 1 || !isPlatformWord(segment))
            remaining << segment;
    }
    Result result{QString(), std::nullopt, std::nullopt, vendorKey, vendorName};
    // A label such as com.acme ends here and is named after its vendor.
    if (remaining.isEmpty()) {
        result.displayName = vendorName.value_or(humanize(label));
    } else if (remaining.size() >= 2 && isGenericWord(remaining.back())) {
        // A generic last segment moves to the detail: com.acme.sync.helper becomes Sync with the
        // detail Helper.
        result.displayName = humanize(remaining.mid(0, remaining.size() - 1).join(u' '));
        result.detail = humanize(remaining.back());
    } else {
        const QString h = humanize(remaining.join(u' '));
        // A lone generic word would say too little, so com.acme.helper is shown as Acme with the
        // detail Helper.
        if (remaining.size() == 1 && isGenericWord(remaining.front()) && vendorName) {
            result.displayName = *vendorName;
            result.detail = h;
        } else {
            // humanize can come back empty, for instance when the segment is one long hexadecimal
            // identifier, and the raw label is shown then.
            result.displayName = h.isEmpty() ? label : h;
        }
    }
    return result;
}

} // namespace corvint::StartupNaming
