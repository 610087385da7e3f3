#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvint {

// A transient notice at the bottom of the main window.
struct Toast {
    // How the symbol is coloured; the toast's view picks the colour for the appearance.
    enum class Tone { secondary, good };

    QUuid id = QUuid::createUuid();
    QString symbol;
    Tone tone = Tone::secondary;
    QString text;
    std::optional<QString> actionTitle;
    std::function<void()> action; // empty: no action

    // One toast is another only by its id.
    bool operator==(const Toast &other) const { return id == other.id; }
};

} // namespace corvint
