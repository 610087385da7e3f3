/*
 * Parses os-release text into a table of keys and values, and derives the distribution's name and
 * web domain from it. Reading stops at the first of two paths that can be read; parsing keeps a
 * line only when both its key and its quoting are well formed. The name and domain are worked out
 * from the table at each call.
 */
#include "platform/OsRelease.h"

#include <QList>
#include <QUrl>

namespace corvint {

namespace {

// Accepts ASCII letters, digits and underscores. The limit of 128 is needed because
// isLetterOrNumber also takes letters of other scripts. A space before the "=" makes the key fail,
// and the line with it.
bool isKey(QStringView key)
{
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    }
    return true;
}

// The value of one line, or nothing when its quoting is broken.
std::optional<QString> unquote(QStringView raw)
{
    if (raw.isEmpty())
        return QString();
    const QChar quote = raw.front();
    if (quote != u'"' && quote != u'\'')
        return raw.toString();
    // A lone quote is its own first and last character; without the size test the slice below
    // would get a length of -1.
    if (raw.size() < 2 || raw.back() != quote)
        return std::nullopt;
    const QStringView inner = raw.sliced(1, raw.size() - 2);
    QString out;
    out.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        // The backslash goes and the next character stays as it is, so \n gives a plain n. In
        // single quotes, or as the last character, a backslash is kept.
        if (quote == u'"' && c == u'\\' && i + 1 < inner.size()) {
            out += inner[++i];
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

OsRelease OsRelease::parse(const QByteArray &text)
{
    OsRelease release;
    const QString all = QString::fromUtf8(text);
    for (const QStringView line : QStringView(all).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.front() == u'#')
            continue;
        const qsizetype eq = trimmed.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QStringView key = trimmed.first(eq);
        if (!isKey(key))
            continue;
        // When a key is repeated, its last well-formed line wins.
        if (auto value = unquote(trimmed.sliced(eq + 1)))
            release.fields.insert(key.toString(), *value);
    }
    return release;
}

OsRelease OsRelease::read(const FsRoot &root)
{
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::string text;
        // A few hundred bytes in practice.
        if (root.readFile(path, text, 64 * 1024))
            return parse(QByteArray::fromStdString(text));
    }
    return {};
}

QString OsRelease::name() const
{
    const QString name = fields.value(QStringLiteral("NAME")).trimmed();
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

QString OsRelease::domain() const
{
    // A value without a scheme parses as a path, so its host is empty.
    const QUrl url(fields.value(QStringLiteral("HOME_URL")).trimmed(), QUrl::StrictMode);
    QString host = url.isValid() ? url.host().toLower() : QString();
    if (host.startsWith(QLatin1StringView("www.")))
        host.remove(0, 4);
    return host;
}

} // namespace corvint
