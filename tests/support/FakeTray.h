#pragma once

// A tray that records what the controller tells it: the offscreen platform has none.

#include "ui/tray/MenuBarController.h"
#include "ui/tray/TrayIcon.h"

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace corvint::test {

class FakeTray final : public TrayIcon {
public:
    explicit FakeTray(std::function<void()> destroyed) : m_destroyed(std::move(destroyed)) {}
    ~FakeTray() override
    {
        if (m_destroyed)
            m_destroyed();
    }

    void setIcon(const QIcon &value) override
    {
        icon = value;
        ++iconsSet;
    }
    void setToolTip(const QString &text) override { toolTips.push_back(text); }
    void setVisible(bool value) override { visible = value; }
    QRect geometry() const override
    {
        ++placeAsks;
        return place;
    }

    void press(Activation reason, QPoint pointer = {}) { emit activated(reason, pointer); }

    QIcon icon;
    int iconsSet = 0;
    std::vector<QString> toolTips;
    bool visible = false;
    QRect place;
    mutable int placeAsks = 0;

private:
    std::function<void()> m_destroyed;
};

// Makes fake trays while `available` is true, and remembers them.
struct FakeTrayHost {
    bool available = true;
    int availabilityAsks = 0;
    std::vector<FakeTray *> made;
    int destroyed = 0;
    // Run as a tray goes away, before it is gone.
    std::function<void()> onDestroy;

    FakeTray *current() const { return made.empty() ? nullptr : made.back(); }

    MenuBarController::Tray tray()
    {
        return {[this] {
                    ++availabilityAsks;
                    return available;
                },
                [this] {
                    auto icon = std::make_unique<FakeTray>([this] {
                        ++destroyed;
                        if (onDestroy)
                            onDestroy();
                    });
                    made.push_back(icon.get());
                    return icon;
                },
                [this](QObject *context, std::function<void()> react) {
                    QObject::connect(&changes, &QObject::objectNameChanged, context, std::move(react));
                }};
    }

    // Tells the controller that availability changed, as a tray host's late answer does.
    void announce() { changes.setObjectName(changes.objectName() + QLatin1Char('.')); }
    QObject changes;
};

} // namespace corvint::test
