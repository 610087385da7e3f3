#pragma once

#include <QString>
#include <QtGlobal>

// Signals to other processes, by pid.
namespace corvint::ProcessSignals {

// Sends the signal; 0 when delivered, else the error number. Pids below 2 are refused with EINVAL: 0 and negative
// pids name process groups (0 our own, -1 every process we may signal), never one process, and 1 is init.
int send(qint32 pid, int signal);

// Makes this process ignore the signal from now on (an ignored signal stays ignored across exec).
void ignore(int signal);

// The system's text for an error number ("Operation not permitted").
QString errorText(int errnum);

} // namespace corvint::ProcessSignals
