/*
 * Builds each shortcut from Qt key codes in one function, so that a menu and a text calling it
 * name the same key, and spells sequences in the platform's native notation.
 */
#include "ui/kit/Keys.h"

namespace corvint::Keys {

QKeySequence globalShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Escape);
}

QKeySequence end()
{
    return QKeySequence(Qt::Key_Delete);
}

QKeySequence forceQuit()
{
    return QKeySequence(Qt::SHIFT | Qt::Key_Delete);
}

QKeySequence efficiencyMode()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E);
}

QKeySequence help()
{
    return QKeySequence(Qt::Key_F1);
}

QKeySequence settings()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Comma);
}

QString text(const QKeySequence &key)
{
    return key.toString(QKeySequence::NativeText);
}

} // namespace corvint::Keys
