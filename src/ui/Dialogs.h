#pragma once

#include <QString>

class QWidget;

namespace corvint {

// The application-modal alerts the model asks the user with. The application uses MessageBoxDialogs; tests answer
// with a fake. Both calls block until the user answers (a nested event loop keeps the application running).
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // An informational alert with one OK button, after bringing `window` (may be null) to the front.
    virtual void inform(QWidget *window, const QString &title, const QString &text) = 0;
    // A warning whose first button is `button` (marked destructive when asked) and whose second is "Cancel". True
    // only when it was closed with the first button.
    virtual bool confirm(QWidget *window, const QString &title, const QString &text, const QString &button,
                         bool destructive) = 0;
};

// Dialogs as QMessageBox. The title is the bold message and the text the informative one, both shown as plain
// text: they carry process and app names, which must never be read as markup.
class MessageBoxDialogs final : public Dialogs {
public:
    void inform(QWidget *window, const QString &title, const QString &text) override;
    bool confirm(QWidget *window, const QString &title, const QString &text, const QString &button,
                 bool destructive) override;
};

} // namespace corvint
