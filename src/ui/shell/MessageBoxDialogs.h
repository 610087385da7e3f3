#pragma once

#include "model/Dialogs.h"

#include <functional>

class QWidget;

namespace corvint {

// Dialogs as QMessageBox, over the window `window` gives (default: the main window) when it shows, which comes to
// the front first. The title is the bold message and the text the informative one, both shown as plain text: they
// carry process and app names, which must never be read as markup.
class MessageBoxDialogs final : public Dialogs {
public:
    explicit MessageBoxDialogs(std::function<QWidget *()> window = {});

    void inform(const QString &title, const QString &text) override;
    void warn(const QString &title, const QString &text) override;
    bool confirm(const QString &title, const QString &text, const QString &button, bool destructive) override;

private:
    std::function<QWidget *()> m_window;
};

} // namespace corvint
