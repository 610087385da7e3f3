/*
 * Runs one input through the status parser, a file-owner lookup on a database written to disk from
 * that input, and the os-release parser.
 */
#include "FuzzCheck.h"

#include "platform/OsRelease.h"
#include "proc/PackageOwnership.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

using namespace corvint;

namespace {

// A package database whose status is the input and whose every package lists the input's lines as its files.
const std::string &root()
{
    // Made on the first call and shared by all later inputs in this process, which is why each run
    // truncates the status file and removes its lists.
    static const std::string dir = [] {
        char name[] = "/tmp/corvint-fuzz-dpkg-XXXXXX";
        const char *made = ::mkdtemp(name);
        FUZZ_CHECK(made);
        const std::string d(made);
        ::mkdir((d + "/var").c_str(), 0700);
        ::mkdir((d + "/var/lib").c_str(), 0700);
        ::mkdir((d + "/var/lib/dpkg").c_str(), 0700);
        ::mkdir((d + "/var/lib/dpkg/info").c_str(), 0700);
        return d;
    }();
    return dir;
}

} // namespace

// The bytes as a dpkg status file, as every package's file list, and as os-release.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto packages = PackageOwnership::parseStatus(text);
    for (const auto &p : packages) {
        // The name becomes part of a file name below, so a slash or a leading dot could point
        // outside the info directory.
        FUZZ_CHECK(!p.name.empty() && p.name.find('/') == std::string::npos && p.name.front() != '.');
        FUZZ_CHECK(p.architecture.find('/') == std::string::npos);
    }
    const std::string &dir = root();
    std::ofstream(dir + "/var/lib/dpkg/status", std::ios::trunc) << text;
    for (const auto &p : packages) {
        // Above 20 packages no lists are written, which bounds the disk work per input; the lookup
        // still runs.
        if (packages.size() > 20)
            break;
        std::ofstream(dir + "/var/lib/dpkg/info/" + p.name + ".list", std::ios::trunc) << text;
    }
    const PackageOwnership owners{FsRoot(dir)};
    // Without a newline, find() gives npos and substr() takes the whole text, so there are three
    // queries either way.
    const auto answers = owners.owners({"/usr/bin/x", "/lib/y", text.substr(0, text.find('\n'))});
    FUZZ_CHECK(answers && answers->size() == 3);
    for (const auto &p : packages)
        std::remove((dir + "/var/lib/dpkg/info/" + p.name + ".list").c_str());

    const OsRelease release = OsRelease::parse(QByteArray::fromStdString(text));
    FUZZ_CHECK(!release.name().isEmpty());
    return 0;
}
