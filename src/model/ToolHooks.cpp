/*
 * Keeps the alert log, whose presence alone decides whether a line is recorded or refused.
 */
#include "model/ToolHooks.h"

namespace corvint {

void ToolHooks::logAlerts(bool confirmAnswer)
{
    m_alertLog = QStringList();
    m_confirmAnswer = confirmAnswer;
}

bool ToolHooks::logAlert(const QString &line)
{
    if (!m_alertLog)
        return false;
    m_alertLog->append(line);
    return true;
}

} // namespace corvint
