#pragma once

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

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

    // A toast without an action.
    static Toast make(QString symbol, Tone tone, QString text)
    {
        Toast toast;
        toast.symbol = std::move(symbol);
        toast.tone = tone;
        toast.text = std::move(text);
        return toast;
    }
    // The informational toast: the filled info symbol in the secondary tone, no action.
    static Toast info(QString text)
    {
        return make(QStringLiteral("info.circle.fill"), Tone::secondary, std::move(text));
    }
};

} // namespace corvint
