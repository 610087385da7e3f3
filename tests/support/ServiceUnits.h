#pragma once

// A small machine for the services list: unit files in the user's and the system's folders, a package database that
// says which of the system's units the distribution ships, and the tool's listings of both domains that name them.

#include "core/CodeSigning.h"
#include "core/LaunchdIndex.h"
#include "core/ServiceItem.h"
#include "support/FixtureTree.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <unistd.h>

namespace corvint::test {

class ServiceUnits {
public:
    ServiceUnits()
    {
        tree.write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nHOME_URL=\"https://www.debian.org/\"\n");
        tree.write("/var/lib/dpkg/status", "Package: cron\nStatus: install ok installed\n"
                                           "Maintainer: Debian Cron Team <cron@packages.debian.org>\n\n"
                                           "Package: systemd\nStatus: install ok installed\n"
                                           "Maintainer: Debian systemd Maintainers <pkg-systemd@lists.debian.org>\n\n"
                                           "Package: acme-backup\nStatus: install ok installed\n"
                                           "Maintainer: Acme Packaging <pkg@acme.example>\n");
        tree.write("/var/lib/dpkg/info/cron.list", "/usr/lib/systemd/system/cron.service\n");
        tree.write("/var/lib/dpkg/info/systemd.list", "/usr/lib/systemd/system/getty@.service\n");
        tree.write("/var/lib/dpkg/info/acme-backup.list", "/usr/lib/systemd/system/acme-backup.service\n");

        const std::string lib = "/usr/lib/systemd/system";
        tree.write(lib + "/cron.service", "[Service]\nExecStart=/usr/sbin/cron -f\n");
        tree.write(lib + "/getty@.service", "[Service]\nExecStart=-/sbin/agetty -o '-p -- \\\\u' --noclear - $TERM\n");
        tree.write(lib + "/acme-backup.service", "[Service]\nExecStart=/opt/acme/bin/acme-backup --daemon\n");
        tree.write("/home/ann/.config/systemd/user/acme-sync.service",
                   "[Service]\nExecStart=/home/ann/.local/share/acme/bin/acme-sync\n");
        tree.write("/usr/lib/systemd/user/shared.service", "[Service]\nExecStart=/usr/bin/shared-agent\n");
        // Made last: the package source reads the distribution's name when it is made.
        signing.emplace(CodeSigning::packageSource(
            {tree.root(), QStringLiteral("/home/ann/.local/share"), {QStringLiteral("/usr/bin")}}));
    }

    LaunchdIndex::UnitOptions options()
    {
        return {tree.root(), QStringLiteral("/home/ann/.config"), {"/home/ann", "ann", "1000"}, &*signing};
    }

    // "print gui/<uid>": one application entry, a label of the other system's naming without a file, a unit of the
    // user's own folder, and one label that the system domain lists too.
    static QByteArray userListing()
    {
        return "gui/" + QByteArray::number(::getuid()) +
               " = {\n\tservices = {\n"
               "\t\t2211\t-\tpipewire.service\n"
               "\t\t0\t-\tapplication.org.example.Editor.service\n"
               "\t\t0\t-\tcom.apple.cfprefsd.xpc.agent\n"
               "\t\t0\t1\tacme-sync.service\n"
               "\t\t3301\t-\tshared.service\n"
               "\t}\n\n\tdescriptions = {\n"
               "\t\t\"pipewire.service\" => PipeWire Multimedia Service\n"
               "\t\t\"acme-sync.service\" => Acme file sync\n"
               "\t}\n}\n";
    }

    // "print system": a distribution unit, a vendor's unit in the same folder, an instance of a distribution template,
    // a transient unit without a file, and the label the user's domain lists too.
    static QByteArray systemListing()
    {
        return "system = {\n\tservices = {\n"
               "\t\t612\t-\tcron.service\n"
               "\t\t0\t-9\tacme-backup.service\n"
               "\t\t733\t-\tgetty@tty1.service\n"
               "\t\t0\t0\trun-u12.service\n"
               "\t\t4410\t-\tshared.service\n"
               "\t}\n\n\tdescriptions = {\n"
               "\t\t\"cron.service\" => Regular background program processing daemon\n"
               "\t\t\"getty@tty1.service\" => Getty on tty1\n"
               "\t\t\"run-u12.service\" => /usr/bin/true\n"
               "\t}\n}\n";
    }

    FixtureTree tree;
    std::optional<CodeSigning::Cache> signing;
};

} // namespace corvint::test
