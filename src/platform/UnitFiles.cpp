/*
 * Turns the text of a service and its optional timer into a Unit. Text is first folded into
 * logical lines, then section() picks out the key and value pairs of one section, and parse()
 * draws each field from those pairs. A command line goes through prefix stripping, word splitting
 * and specifier expansion, in that order, before its program is looked up. Nothing here keeps
 * state between calls; only the program lookup touches the file system, through the given root.
 */
#include "platform/UnitFiles.h"

#include <array>

namespace corvint::UnitFiles {

namespace {

// The escapes a command line knows; any other escaped character stands for itself.
QChar unescaped(QChar e)
{
    switch (e.unicode()) {
    case 'n':
        return u'\n';
    case 't':
        return u'\t';
    case 's':
        return u' ';
    default:
        return e;
    }
}

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Logical lines: comments dropped, continuations joined with a space.
QStringList logicalLines(const QByteArray &text)
{
    // Each line is trimmed before it is joined, so "ExecStart=/bin/a \" followed by "  b" becomes
    // "ExecStart=/bin/a  b". An empty line ends a continuation, and text still pending at the end
    // of the input is kept as a last line.
    QStringList out;
    QString pending;
    bool continuing = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // A comment inside a continued line is dropped and the line goes on.
        if (line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.endsWith(u'\\')) {
            pending += line.chopped(1) + u' ';
            continuing = true;
            continue;
        }
        out << pending + line;
        pending.clear();
        continuing = false;
    }
    if (continuing)
        out << pending;
    return out;
}

// The last assignment wins, even an empty one, so a later "Restart=" clears an earlier value. A
// missing key gives an empty string too.
QString valueOf(const QList<std::pair<QString, QString>> &keys, QLatin1StringView key)
{
    QString value;
    for (const auto &[k, v] : keys) {
        if (k == key)
            value = v;
    }
    return value;
}

// One non-empty assignment of one of the names is enough, wherever it stands; a later empty one
// doesn't undo it.
bool anyValue(const QList<std::pair<QString, QString>> &keys, std::initializer_list<QLatin1StringView> names)
{
    for (const auto &[k, v] : keys) {
        for (const QLatin1StringView name : names) {
            if (k == name && !v.trimmed().isEmpty())
                return true;
        }
    }
    return false;
}

constexpr std::array<QLatin1StringView, 4> kProgramFolders{
    QLatin1StringView("/usr/local/sbin/"), QLatin1StringView("/usr/local/bin/"), QLatin1StringView("/usr/sbin/"),
    QLatin1StringView("/usr/bin/")};

} // namespace

QList<std::pair<QString, QString>> section(const QByteArray &text, const QString &name)
{
    QList<std::pair<QString, QString>> keys;
    bool inSection = false;
    for (const QString &line : logicalLines(text)) {
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[')) {
            // The header must match exactly, and another header switches collecting off. A section
            // that appears twice gives the keys of both parts.
            inSection = line == u'[' + name + u']';
            continue;
        }
        if (!inSection)
            continue;
        // Split at the first "=", so "Environment=A=B" gives the value "A=B". Lines without "=" or
        // with nothing before it are ignored.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        keys.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return keys;
}

std::optional<QStringList> splitCommand(const QString &line)
{
    QStringList words;
    QString word;
    // Kept apart from word.isEmpty() so that a quoted empty string, "", still counts as a word.
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (isSpace(c)) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == u'"' || c == u'\'') {
            // Finds the closing quote. Between double quotes a backslash hides the next character,
            // so an escaped quote doesn't end the string.
            const qsizetype close = [&] {
                for (qsizetype j = i + 1; j < line.size(); ++j) {
                    if (line[j] == u'\\' && c == u'"') {
                        ++j;
                        continue;
                    }
                    if (line[j] == c)
                        return j;
                }
                return qsizetype(-1);
            }();
            if (close < 0)
                return std::nullopt;
            for (qsizetype j = i + 1; j < close; ++j) {
                if (line[j] == u'\\' && j + 1 < close) {
                    word += unescaped(line[++j]);
                    continue;
                }
                word += line[j];
            }
            // Resumes after the closing quote without ending the word: a"b c"d is the single word
            // "ab cd".
            i = close;
            continue;
        }
        // A backslash at the very end of the line has nothing to escape and is kept as it is.
        if (c == u'\\' && i + 1 < line.size()) {
            word += unescaped(line[++i]);
            continue;
        }
        word += c;
    }
    if (inWord)
        words << word;
    return words;
}

QString expandSpecifiers(const QString &word, const Specifiers &specifiers)
{
    QString out;
    out.reserve(word.size());
    for (qsizetype i = 0; i < word.size(); ++i) {
        // A "%" at the end of the word stands for itself. The text is read once and replacements
        // aren't scanned again, so "%%h" gives "%h" and not the home folder.
        if (word[i] != u'%' || i + 1 == word.size()) {
            out += word[i];
            continue;
        }
        const QChar s = word[++i];
        switch (s.unicode()) {
        case 'h':
            out += specifiers.home;
            break;
        case 'u':
            out += specifiers.user;
            break;
        case 'U':
            out += specifiers.uid;
            break;
        case '%':
            out += u'%';
            break;
        default:
            out += u'%';
            out += s;
        }
    }
    return out;
}

Unit parse(const QByteArray &serviceText, const std::optional<QByteArray> &timerText, const Specifiers &specifiers,
           const FsRoot &root)
{
    Unit unit;
    const auto service = section(serviceText, QStringLiteral("Service"));
    for (const auto &[key, value] : service) {
        if (key != u"ExecStart" || value.isEmpty())
            continue;
        qsizetype start = 0;
        bool argv0 = false;
        // Prefix characters may come in any order and number; only "@" changes the result, as it
        // makes the second word argv[0]. "@-/usr/bin/foo bar x" gives the program "/usr/bin/foo"
        // and the arguments "/usr/bin/foo", "x".
        while (start < value.size() && QStringView(u"@-:+!").contains(value[start])) {
            argv0 = argv0 || value[start] == u'@';
            ++start;
        }
        const auto words = splitCommand(value.mid(start));
        // An unclosed quote, or prefixes with no command, leaves the program unset; later
        // ExecStart lines aren't tried.
        if (!words || words->isEmpty())
            break;
        QStringList expanded;
        // Expanded after splitting, so a home folder with a space in it stays within one word.
        for (const QString &w : *words)
            expanded << expandSpecifiers(w, specifiers);
        QString program = expanded.front();
        // A name that still holds "%" isn't looked up. A bare name found in none of the folders
        // stays bare.
        if (!program.contains(u'/') && !program.contains(u'%')) {
            for (const QLatin1StringView folder : kProgramFolders) {
                const QString candidate = folder + program;
                if (root.exists(candidate.toStdString())) {
                    program = candidate;
                    break;
                }
            }
        }
        unit.program = program;
        unit.arguments = QStringList{program} + expanded.mid(argv0 ? 2 : 1);
        break;
    }
    unit.restartAlways = valueOf(service, QLatin1StringView("Restart")) == u"always";
    unit.description =
        valueOf(section(serviceText, QStringLiteral("Unit")), QLatin1StringView("Description")).trimmed();
    const auto install = section(serviceText, QStringLiteral("Install"));
    unit.wanted = anyValue(install, {QLatin1StringView("WantedBy"), QLatin1StringView("RequiredBy")});
    // Both timer flags can be set by one timer; without timer text both stay false.
    if (timerText) {
        const auto timer = section(*timerText, QStringLiteral("Timer"));
        unit.calendarTimer = anyValue(timer, {QLatin1StringView("OnCalendar")});
        unit.intervalTimer = anyValue(timer, {QLatin1StringView("OnActiveSec"), QLatin1StringView("OnBootSec"),
                                              QLatin1StringView("OnStartupSec"), QLatin1StringView("OnUnitActiveSec"),
                                              QLatin1StringView("OnUnitInactiveSec")});
    }
    return unit;
}

} // namespace corvint::UnitFiles
