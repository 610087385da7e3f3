#pragma once

#include <QString>

namespace corvint {

// The application-modal alerts the model asks the user with. The application uses the shell's message boxes;
// tests answer with a fake. Both calls block until the user answers (a nested event loop keeps the application
// running).
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // An informational alert with one OK button, over the main window when it shows.
    virtual void inform(const QString &title, const QString &text) = 0;
    // The same with the warning sign, for a failure the user has to set right.
    virtual void warn(const QString &title, const QString &text) = 0;
    // A warning whose first button is `button` (marked destructive when asked) and whose second is "Cancel". True
    // only when it was closed with the first button.
    virtual bool confirm(const QString &title, const QString &text, const QString &button, bool destructive) = 0;
};

} // namespace corvint
