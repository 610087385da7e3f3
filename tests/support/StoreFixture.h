#pragma once

// The model fixture with groups made by hand: each test says exactly which groups, sections, apps and figures an
// intake sees, and hands them to the model as if a snapshot had produced them.

#include "support/ModelFixture.h"

#include "ui/declarative/processes/ProcessesStore.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

namespace corvint::test {

inline ProcSample member(std::int32_t pid, const QString &name, std::optional<QString> path = std::nullopt)
{
    return ProcSample(pid, 1, 1000, "me", name, std::move(path), pid, 1.7e9, false, true, true);
}

inline ProcessGroup makeGroup(const QString &id, ProcessSection section, const QString &title,
                              std::vector<ProcSample> members, std::optional<AppInfo> app = std::nullopt)
{
    const ProcSample leader = members.empty() ? member(1, title) : members.front();
    return ProcessGroup(id, section, title, leader, std::move(app), std::move(members));
}

inline AppInfo appInfo(std::int32_t pid, const QString &name, std::optional<QString> bundlePath = std::nullopt,
                       AppInfo::Kind kind = AppInfo::Kind::regular)
{
    AppInfo a;
    a.pid = pid;
    a.name = name;
    a.bundleID = "org.example." + name.toLower();
    a.bundlePath = std::move(bundlePath);
    a.kind = kind;
    return a;
}

class StoreFixture : public ModelFixture {
protected:
    StoreFixture()
    {
        makeModel();
        store = std::make_unique<ProcessesStore>(model->defaults());
    }

    // One intake of these groups; the snapshot lists their members and has `memoryTotal` of memory.
    void intake(const std::vector<ProcessGroup> &groups, std::uint64_t memoryTotal = 16ull << 30)
    {
        Snapshot &s = AppModelAccess::snapshot(*model);
        s.time = 1.7e9 + 100;
        s.processes.clear();
        for (const ProcessGroup &g : groups)
            s.processes.insert(s.processes.end(), g.members.begin(), g.members.end());
        s.system.memory.total = memoryTotal;
        AppModelAccess::groups(*model) = groups;
        store->ingest(*model);
    }

    static void deleteDropped() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static std::vector<QString> ids(const ProcessesStore::Rows &rows)
    {
        std::vector<QString> out;
        for (const ProcessRow *row : rows)
            out.push_back(row->id());
        return out;
    }

    ProcessRow &row(const QString &id) const
    {
        const auto found = store->rows().find(id);
        EXPECT_NE(found, store->rows().end()) << id.toStdString();
        return *found->second;
    }

    std::unique_ptr<ProcessesStore> store;
};

} // namespace corvint::test
