#pragma once

namespace corvint {

// Which services the Services page lists: every one, those of other vendors, or the system's own.
enum class ServicesFilter { all, thirdParty, apple };

// What the window's Show control needs of the Services page.
class ServicesFilterTarget {
public:
    virtual ~ServicesFilterTarget() = default;
    virtual void setFilter(ServicesFilter filter) = 0;
    virtual void rebuild() = 0;
};

} // namespace corvint
