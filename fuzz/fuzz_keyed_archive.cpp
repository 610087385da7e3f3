/*
 * Parses the input and puts the snapshot's own lookups to each record it returned.
 */
#include "FuzzCheck.h"

#include "core/BackgroundItemsDB.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace corvint;

// The bytes as a background-task database; every question the loader asks is asked of what comes back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto snapshot = BackgroundItemsDB::parse(bytes, QStringLiteral("11111111-2222-3333-4444-555555555555"));
    if (!snapshot)
        return 0;
    for (const BackgroundItemRecord &r : snapshot->records) {
        // Only presence is checked, so with duplicate identifiers another record may be the one
        // found.
        FUZZ_CHECK(snapshot->record(r.identifier).has_value());
        // A path is either absent or non-empty.
        FUZZ_CHECK(!r.path || !r.path->isEmpty());
        snapshot->job(r.label(), true);
        snapshot->job(r.label(), false);
        snapshot->containerAppPath(r);
    }
    // An upper bound only: neither list may hold more entries than there are records.
    FUZZ_CHECK(snapshot->openAtLogin().size() <= snapshot->records.size());
    FUZZ_CHECK(snapshot->appRegisteredJobs().size() <= snapshot->records.size());
    return 0;
}
