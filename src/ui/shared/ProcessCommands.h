#pragma once

#include "core/ActionError.h"
#include "core/ProcSample.h"
#include "core/ProcessTarget.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace corvint {

// The process actions that views run directly rather than through the model: bringing an app forward, showing a
// program in the file manager, searching the web for a name, changing a priority and opening the properties window.
// Views take one of these so tests can put recorders in; system() gives the real ones.
struct ProcessCommands {
    std::function<void(std::int32_t appPid)> switchTo;
    std::function<void(const QString &path)> reveal;
    std::function<void(const QString &name)> searchOnline;
    std::function<ActionResult(const ProcessTarget &process, int nice)> setNice;
    std::function<void(const ProcSample &process)> showProperties;

    static ProcessCommands system();
};

} // namespace corvint
