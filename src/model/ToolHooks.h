#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvint {

// What the developer tools and the tests change in how the model behaves; the application leaves it as it is. The
// model owns one (AppModel::toolHooks()) and reads it as it goes: a change to the sampling takes effect at the next
// applySampling().
class ToolHooks {
public:
    // Full detail whatever the window does.
    bool fullSampling() const { return m_fullSampling; }
    void setFullSampling(bool on) { m_fullSampling = on; }
    // The sampler is the demo source: applySampling() only starts it (1 s while paused); it keeps its own period.
    bool demo() const { return m_demo; }
    void setDemo(bool on) { m_demo = on; }

    // From now on the model's fail(), inform() and confirm() append a line to alertLog() ("fail: ", "inform: ",
    // "confirm: " and the text) instead of showing a dialog, and confirm() answers `confirmAnswer`. Starts an empty
    // log.
    void logAlerts(bool confirmAnswer = false);
    void setConfirmAnswer(bool answer) { m_confirmAnswer = answer; }
    bool confirmAnswer() const { return m_confirmAnswer; }
    // None while alerts show as dialogs.
    const std::optional<QStringList> &alertLog() const { return m_alertLog; }
    // Appends the line while alerts are logged; false while they show as dialogs.
    bool logAlert(const QString &line);

private:
    bool m_fullSampling = false;
    bool m_demo = false;
    std::optional<QStringList> m_alertLog;
    bool m_confirmAnswer = false;
};

} // namespace corvint
