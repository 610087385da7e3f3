/*
 * Turns the text of a desktop entry file into a DesktopEntry and its Exec value into arguments.
 * Decoding has two stages that must stay in this order: mainGroup undoes the string escapes of
 * each value, and splitExec later applies the quoting rules to the result. parse picks the fields
 * from the key table that mainGroup returns, while iconOfFile takes only the icon from it and so
 * skips the checks parse makes on type and name.
 */
#include "platform/DesktopEntryFile.h"

#include "platform/RegularFile.h"

namespace corvint::DesktopEntryFile {

namespace {

// The string escapes of a desktop entry value; an unknown escape is kept with its backslash, so the Exec quoting
// rules still see it.
QString unescapeValue(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '\\':
            out += u'\\';
            break;
        // Inside a quoted Exec argument, a file's \\" becomes \" here, and splitExec then reads
        // that as a plain quote.
        default:
            out += u'\\';
            out += next;
        }
    }
    return out;
}

// Name[..] keys to try for a locale, most specific first: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
QStringList localeSuffixes(const QString &locale)
{
    // The modifier is cut off before the codeset, because it stands last: "de_DE.UTF-8@euro"
    // leaves "de_DE", and the suffixes are de_DE@euro, de_DE, de@euro and de.
    QString rest = locale;
    QString modifier;
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at + 1);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0)
        rest.truncate(dot);
    QString lang = rest;
    QString country;
    if (const qsizetype underscore = rest.indexOf(u'_'); underscore >= 0) {
        lang = rest.left(underscore);
        country = rest.mid(underscore + 1);
    }
    // These locales mean untranslated text, so parse stays with the plain Name.
    if (lang.isEmpty() || lang == u"C" || lang == u"POSIX")
        return {};
    QStringList out;
    if (!country.isEmpty() && !modifier.isEmpty())
        out << lang + u'_' + country + u'@' + modifier;
    if (!country.isEmpty())
        out << lang + u'_' + country;
    if (!modifier.isEmpty())
        out << lang + u'@' + modifier;
    out << lang;
    return out;
}

bool isTrue(const QString &value)
{
    // Exact match: "True" and "1" count as false.
    return value == u"true";
}

} // namespace

QHash<QString, QString> mainGroup(const QByteArray &data)
{
    QHash<QString, QString> keys;
    bool inMain = false;
    for (const QByteArray &rawLine : data.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // The next group header ends the search, so keys of later groups, such as the Exec of
            // an action, can't mix with the main ones.
            if (inMain)
                break;
            inMain = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMain)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Also skips a line that starts with "=", which has no key.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of duplicate keys wins. The value is trimmed before unescaping, so a leading
        // space written as \s survives.
        if (!keys.contains(key))
            keys.insert(key, unescapeValue(QStringView(line).mid(eq + 1).trimmed()));
    }
    return keys;
}

std::optional<DesktopEntry> parse(const QByteArray &data, const QString &locale)
{
    const QHash<QString, QString> keys = mainGroup(data);
    if (isTrue(keys.value(QStringLiteral("Hidden"))) || keys.value(QStringLiteral("Type")) != u"Application")
        return std::nullopt;
    DesktopEntry e;
    e.name = keys.value(QStringLiteral("Name"));
    // An empty translation is passed over, and a less specific one or the plain Name is used.
    for (const QString &suffix : localeSuffixes(locale)) {
        const QString localized = keys.value(QStringLiteral("Name[") + suffix + u']');
        if (!localized.isEmpty()) {
            e.name = localized;
            break;
        }
    }
    if (e.name.isEmpty())
        return std::nullopt;
    e.icon = keys.value(QStringLiteral("Icon"));
    e.exec = keys.value(QStringLiteral("Exec"));
    e.tryExec = keys.value(QStringLiteral("TryExec"));
    e.startupWMClass = keys.value(QStringLiteral("StartupWMClass"));
    e.workingDirectory = keys.value(QStringLiteral("Path"));
    e.noDisplay = isTrue(keys.value(QStringLiteral("NoDisplay")));
    return e;
}

// inArgument is tracked apart from current, so that "" yields an empty argument while a run of
// spaces yields none. Quoted and bare parts that touch are joined: a"b c"d is the single argument
// ab cd.
std::optional<QStringList> splitExec(const QString &exec)
{
    QStringList argv;
    QString current;
    bool inArgument = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArgument)
                argv << current;
            current.clear();
            inArgument = false;
        } else if (c == u'"') {
            inArgument = true;
            // Spaces are ordinary characters up to the closing quote; reaching the end of the text
            // first makes the whole command unreadable.
            for (++i;; ++i) {
                if (i >= exec.size())
                    return std::nullopt;
                const QChar q = exec[i];
                if (q == u'"')
                    break;
                if (q == u'\\' && i + 1 < exec.size()) {
                    const QChar next = exec[i + 1];
                    // Only these four can be escaped inside double quotes; before another
                    // character the backslash stays in the argument.
                    if (next == u'"' || next == u'`' || next == u'$' || next == u'\\') {
                        current += next;
                        ++i;
                        continue;
                    }
                }
                current += q;
            }
        } else if (c == u'\'') {
            // Not in the rules, but common in the wild: taken literally up to the closing quote.
            inArgument = true;
            const qsizetype end = exec.indexOf(u'\'', i + 1);
            if (end < 0)
                return std::nullopt;
            current += QStringView(exec).mid(i + 1, end - i - 1);
            // Leaves i on the closing quote, which the loop's own increment then steps over.
            i = end;
        } else if (c == u'\\' && i + 1 < exec.size()) {
            inArgument = true;
            current += exec[++i];
        } else {
            inArgument = true;
            current += c;
        }
    }
    // The last argument has no separator after it and is added here.
    if (inArgument)
        argv << current;
    if (argv.isEmpty())
        return std::nullopt;
    return argv;
}

std::optional<QString> iconOfFile(const QString &path)
{
    const std::optional<QByteArray> data = RegularFile::read(path, kReadLimits);
    if (!data)
        return std::nullopt;
    // Read from the raw keys, so a hidden entry or one that isn't an application still gives its
    // icon.
    const QString icon = mainGroup(*data).value(QStringLiteral("Icon")).trimmed();
    if (icon.isEmpty())
        return std::nullopt;
    return icon;
}

} // namespace corvint::DesktopEntryFile
