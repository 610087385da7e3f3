/*
 * Reads and changes login items by building short scripts and passing each to a script tool
 * through the injected run function. Listing parses the tool's tab-separated output into items,
 * while set and remove build change scripts and report only whether access was denied. Both paths
 * share one runner, which turns the exit status and output into a result.
 */
#include "core/ScriptLoginItems.h"

namespace corvint {

namespace {

constexpr double kScriptTimeout = 90;

QString escaped(QString path)
{
    // Backslashes must go first: a"b becomes a\"b, but in the reverse order the backslash added
    // for the quote would be doubled and the quote would end the script's string.
    path.replace(u'\\', QStringLiteral("\\\\"));
    path.replace(u'"', QStringLiteral("\\\""));
    return path;
}

QString trimmedLineBreaks(QString text)
{
    while (!text.isEmpty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.chop(1);
    while (!text.isEmpty() && (text.front() == u'\n' || text.front() == u'\r'))
        text.remove(0, 1);
    return text;
}

} // namespace

ScriptLoginItems::ScriptLoginItems(QString tool, Run run) : m_tool(std::move(tool)), m_run(std::move(run))
{}

ScriptLoginItems::ScriptResult ScriptLoginItems::runScript(const QString &script) const
{
    const Shell::RunResult result = m_run(m_tool, {QStringLiteral("-e"), script}, kScriptTimeout, true);
    if (result.status == 0)
        return {trimmedLineBreaks(result.out), false};
    // No output with denied false means some other failure, which callers can tell from a refusal.
    return {std::nullopt, result.out.contains(QStringLiteral("-1743"))};
}

QString ScriptLoginItems::listScript()
{
    return QStringLiteral("set out to \"\"\n"
                          "tell application \"System Events\"\n"
                          "    repeat with li in login items\n"
                          "        set out to out & (name of li) & tab & (path of li) & linefeed\n"
                          "    end repeat\n"
                          "end tell\n"
                          "return out");
}

QString ScriptLoginItems::changeScript(const QString &path, bool on)
{
    if (on)
        return QStringLiteral("tell application \"System Events\" to make login item at end with properties {path:\"") +
               escaped(path) + QStringLiteral("\", hidden:false}");
    return QStringLiteral("tell application \"System Events\" to delete (every login item whose path is \"") +
           escaped(path) + QStringLiteral("\")");
}

std::vector<StartupLoader::LoginItem> ScriptLoginItems::parse(const QString &output)
{
    std::vector<StartupLoader::LoginItem> items;
    for (const QStringView line : QStringView(output).tokenize(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(u'\t');
        // Skips a line with no tab (-1), an empty name (0) or an empty path (tab last).
        if (tab <= 0 || tab == line.size() - 1)
            continue;
        QString path = line.sliced(tab + 1).toString();
        // One trailing slash is dropped, so "/A/B.app/" is kept as "/A/B.app"; a bare "/" ends up
        // empty and is skipped below.
        if (path.endsWith(u'/'))
            path.chop(1);
        if (path.isEmpty())
            continue;
        items.push_back(StartupLoader::LoginItem{line.first(tab).toString(), path, std::nullopt, std::nullopt});
    }
    return items;
}

std::optional<std::vector<StartupLoader::LoginItem>> ScriptLoginItems::list()
{
    const ScriptResult result = runScript(listScript());
    if (result.denied)
        return std::nullopt;
    // Only a refusal gives nullopt; any other failure reads as an empty list.
    if (!result.out)
        return std::vector<StartupLoader::LoginItem>{};
    return parse(*result.out);
}

StartupLoader::LoginItemChange ScriptLoginItems::set(const QString &path, bool on)
{
    return {runScript(changeScript(path, on)).denied, std::nullopt};
}

StartupLoader::LoginItemChange ScriptLoginItems::remove(const QStringList &paths)
{
    // One statement per path, joined so that the tool runs once for the whole list.
    QStringList lines;
    for (const QString &path : paths)
        lines << changeScript(path, false);
    return {runScript(lines.join(u'\n')).denied, std::nullopt};
}

} // namespace corvint
