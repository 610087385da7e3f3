#pragma once

#include "ui/DynamicColor.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvint {

// A transient notice at the bottom of the main window.
struct Toast {
    QUuid id = QUuid::createUuid();
    QString symbol;
    DynamicColor tint;
    QString text;
    std::optional<QString> actionTitle;
    std::function<void()> action; // empty: no action

    // One toast is another only by its id.
    bool operator==(const Toast &other) const { return id == other.id; }
};

} // namespace corvint
