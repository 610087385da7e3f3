#include "ui/shell/KeepRunning.h"

#include "platform/PlatformWords.h"
#include "ui/kit/Keys.h"

#include <QStringList>

namespace corvint::KeepRunning {

OnClose decide(bool keepRunning, bool menuBarOn, bool hotkeyOn, bool explainedBefore)
{
    if (!keepRunning || (!menuBarOn && !hotkeyOn) || explainedBefore)
        return OnClose::close;
    return OnClose::explain;
}

QString message()
{
    return QStringLiteral("Corvint keeps running in the background");
}

QString informativeText(bool menuBarWay, bool hotkeyWay)
{
    QStringList ways;
    if (menuBarWay)
        ways << PlatformWords::apply(QStringLiteral("click its icon in the menu bar"));
    if (hotkeyWay)
        ways << QStringLiteral("press ") + Keys::text(Keys::globalShortcut()) + QStringLiteral(" in any app");
    if (ways.isEmpty())
        ways << QStringLiteral("start Corvint again from your applications menu");
    return PlatformWords::apply(QStringLiteral("It leaves the Dock and uses very little power. To open it again, ")) +
           ways.join(QStringLiteral(" or ")) + QStringLiteral(".");
}

} // namespace corvint::KeepRunning
