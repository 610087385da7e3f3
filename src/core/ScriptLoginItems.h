#pragma once

#include "core/StartupLoader.h"

namespace corvint {

// Login items kept by the desktop's scripting service, read and changed through short scripts run by a script tool
// ("-e <script>"). A refusal of access shows as "-1743" in the tool's failure output.
class ScriptLoginItems : public StartupLoader::LoginItemSource {
public:
    using Run = std::function<Shell::RunResult(const QString &, const QStringList &, double, bool)>;

    ScriptLoginItems(QString tool, Run run);

    struct ScriptResult {
        std::optional<QString> out;
        bool denied = false;
    };
    ScriptResult runScript(const QString &script) const;

    std::optional<std::vector<StartupLoader::LoginItem>> list() override;
    StartupLoader::LoginItemChange set(const QString &path, bool on) override;
    StartupLoader::LoginItemChange remove(const QStringList &paths) override;

    // The script text of one change, the path escaped for the script's string.
    static QString changeScript(const QString &path, bool on);
    static QString listScript();
    // The tool's output of listScript() as items.
    static std::vector<StartupLoader::LoginItem> parse(const QString &output);

private:
    QString m_tool;
    Run m_run;
};

} // namespace corvint
