#pragma once

namespace corvint {

// The tray item as the model's sampling sees it: whether it shows now. The item implements it, and the
// application delegate hands it to the model (AppModel::setTrayItem) for as long as the item lives.
class TrayPresence {
public:
    // Off, or no tray on this desktop, both count as not showing.
    virtual bool isShowing() const = 0;

protected:
    ~TrayPresence() = default;
};

} // namespace corvint
