#pragma once

#include <QString>
#include <QtGlobal>

// Signals to other processes, by pid.
namespace corvint::ProcessSignals {

// Sends the signal; 0 when delivered, else the error number. Pids below 1 are refused with EINVAL: 0 and negative
// pids name process groups (0 our own, -1 every process we may signal), never one process.
int send(qint32 pid, int signal);

// The system's text for an error number ("Operation not permitted").
QString errorText(int errnum);

} // namespace corvint::ProcessSignals
