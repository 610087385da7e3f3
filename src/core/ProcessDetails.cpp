/*
 * Hands each query and its root to LibProc unchanged, keeping nothing between calls.
 */
#include "core/ProcessDetails.h"

#include "platform/LibProc.h"

namespace corvint::ProcessDetails {

std::optional<QStringList> arguments(std::int32_t pid, const FsRoot &root)
{
    return LibProc::arguments(pid, root);
}

std::optional<int> openFileCount(std::int32_t pid, const FsRoot &root)
{
    return LibProc::openFileCount(pid, root);
}

} // namespace corvint::ProcessDetails
