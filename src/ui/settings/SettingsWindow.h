#pragma once

#include "ui/settings/SettingsAnchor.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace corvint {

class AppModel;
class SettingsView;

// The one settings window of the process. Made on the first show and kept: closing it only hides it, and the next
// show brings back the same window with the form where the user left it. It goes when the application quits.
class SettingsWindow {
public:
    static SettingsWindow &shared();

    // None until the first show.
    QWidget *window() const { return m_window; }
    SettingsView *view() const;

    // Main thread. Makes the window for the model on first use (a later call's model is not used), brings it forward
    // (activate: with the taskbar entry back and the keyboard focus, else without taking the focus) and asks the
    // form to scroll to the anchor; without one the form stays where it is.
    void show(AppModel &model, std::optional<SettingsAnchor> anchor, bool activate);

    // Keeps the frame and deletes the window, as quitting does; the next show makes a new one.
    void discard();

private:
    SettingsWindow() = default;
    void create(AppModel &model);
    void saveFrame() const;

    QPointer<QWidget> m_window;
    QPointer<SettingsView> m_view;
    QPointer<AppModel> m_model;
    QMetaObject::Connection m_quitting;
};

} // namespace corvint
