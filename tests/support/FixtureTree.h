#pragma once

#include "proc/FsRoot.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace corvint::test {

// A writable fixture tree in a temporary folder: optionally a copy of one under tests/fixtures, then changed file
// by file so a test can step counters between two samples.
class FixtureTree {
public:
    explicit FixtureTree(const std::string &fixture = {})
    {
        EXPECT_TRUE(m_dir.isValid());
        if (!fixture.empty()) {
            std::filesystem::copy(std::string(CORVINT_FIXTURES) + '/' + fixture, path(),
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::copy_symlinks);
        }
    }

    std::string path() const { return m_dir.path().toStdString(); }
    FsRoot root() const { return FsRoot(path()); }

    // Writes (or replaces) a file, making its folders.
    void write(const std::string &absolute, const std::string &text) const
    {
        const std::filesystem::path file = path() + absolute;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << text;
    }

    void link(const std::string &absolute, const std::string &target) const
    {
        const std::filesystem::path file = path() + absolute;
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::remove(file);
        std::filesystem::create_symlink(target, file);
    }

    void makeDir(const std::string &absolute) const { std::filesystem::create_directories(path() + absolute); }

    void remove(const std::string &absolute) const { std::filesystem::remove_all(path() + absolute); }

private:
    QTemporaryDir m_dir;
};

} // namespace corvint::test
