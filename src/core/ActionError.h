#pragma once

#include <QString>
#include <optional>

namespace corvint {

// Why an action on a process, a startup item or a service failed. Two errors are equal when all three fields are.
struct ActionError {
    enum class Kind { notPermitted, failed, notFound, cancelled };

    Kind kind = Kind::failed;
    // notPermitted: what may not be changed; failed: the message; empty for the other kinds.
    QString text;
    // The administrator password could not be asked for or was refused: the action itself never ran, and the user
    // has something to set right, so the alert carries the warning sign.
    bool promptFailed = false;

    static ActionError notPermitted(QString what) { return {Kind::notPermitted, std::move(what), false}; }
    static ActionError failed(QString message) { return {Kind::failed, std::move(message), false}; }
    static ActionError failedPrompt(QString message) { return {Kind::failed, std::move(message), true}; }
    static ActionError notFound() { return {Kind::notFound, {}, false}; }
    static ActionError cancelled() { return {Kind::cancelled, {}, false}; }

    // The text shown to the user; none for cancelled, which is never shown.
    std::optional<QString> errorDescription() const;

    friend bool operator==(const ActionError &, const ActionError &) = default;
};

// The outcome of a fallible action: empty on success, else the error.
using ActionResult = std::optional<ActionError>;

} // namespace corvint
