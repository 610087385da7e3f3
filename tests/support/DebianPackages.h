#pragma once

#include <QByteArray>
#include <QString>

#include <lzma.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

// Debian packages made in memory the way CPack makes them: an ar archive of "debian-binary", a gzipped GNU tar
// archive holding "./md5sums" and "./control", and the data. Each layer can also be made on its own, for packages
// that are wrong in one way.
namespace corvint::test::DebianPackages {

struct TarEntry {
    QByteArray name;
    QByteArray content;
    char type = '0';
};

inline void octal(char *field, std::size_t width, unsigned long long value)
{
    std::snprintf(field, width, "%0*llo", int(width - 1), value);
}

// Entries in 512-byte blocks and the two empty blocks that end the archive.
inline QByteArray tar(const std::vector<TarEntry> &entries)
{
    QByteArray out;
    for (const TarEntry &entry : entries) {
        char header[512] = {};
        std::memcpy(header, entry.name.constData(), std::min<std::size_t>(100, std::size_t(entry.name.size())));
        octal(header + 100, 8, entry.type == '5' ? 0755 : 0644);
        octal(header + 108, 8, 0);
        octal(header + 116, 8, 0);
        octal(header + 124, 12, std::size_t(entry.content.size()));
        octal(header + 136, 12, 1700000000);
        header[156] = entry.type;
        std::memcpy(header + 257, "ustar  ", 8);
        std::memcpy(header + 265, "root", 4);
        std::memcpy(header + 297, "root", 4);
        std::memset(header + 148, ' ', 8);
        unsigned sum = 0;
        for (const char c : header)
            sum += static_cast<unsigned char>(c);
        std::snprintf(header + 148, 8, "%06o", sum);
        out += QByteArray(header, sizeof header);
        out += entry.content;
        out += QByteArray((512 - entry.content.size() % 512) % 512, '\0');
    }
    return out + QByteArray(1024, '\0');
}

// Members with GNU ar's names ("name/"), each padded to an even length.
inline QByteArray ar(const std::vector<std::pair<QByteArray, QByteArray>> &members)
{
    QByteArray out = "!<arch>\n";
    for (const auto &[name, data] : members) {
        char header[61];
        std::snprintf(header, sizeof header, "%-16s%-12d%-6d%-6d%-8s%-10lld`\n", (name + '/').constData(), 1700000000,
                      0, 0, "100644", static_cast<long long>(data.size()));
        out += QByteArray(header, 60) + data;
        if (data.size() % 2)
            out += '\n';
    }
    return out;
}

inline QByteArray gzip(const QByteArray &data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

inline QByteArray xz(const QByteArray &data)
{
    QByteArray out(qsizetype(lzma_stream_buffer_bound(std::size_t(data.size()))), '\0');
    std::size_t written = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t *>(data.constData()),
                            std::size_t(data.size()), reinterpret_cast<std::uint8_t *>(out.data()), &written,
                            std::size_t(out.size()));
    out.resize(qsizetype(written));
    return out;
}

inline QByteArray control(const QString &package, const QString &version)
{
    return "Architecture: amd64\nDescription: Task manager and system monitor\n more about it\n .\n the end\n"
           "Maintainer: Corvint <support@corvint.example>\nPackage: " +
           package.toUtf8() + "\nPriority: optional\nSection: utils\nVersion: " + version.toUtf8() +
           "\nInstalled-Size: 13\n";
}

// The control archive's entries as CPack writes them.
inline std::vector<TarEntry> controlEntries(const QByteArray &controlFile)
{
    return {{"./md5sums", "d41d8cd98f00b204e9800998ecf8427e  usr/bin/corvint\n"}, {"./control", controlFile}};
}

// A package whose control archive is the given member, followed by the data member as it is given (the reader never
// opens it).
inline QByteArray withControlArchive(const QByteArray &member, const QByteArray &controlArchive,
                                     const QByteArray &data = "data")
{
    return ar({{"debian-binary", "2.0\n"}, {member, controlArchive}, {"data.tar", data}});
}

inline QByteArray package(const QString &name, const QString &version, const QByteArray &data = "data")
{
    return withControlArchive("control.tar.gz", gzip(tar(controlEntries(control(name, version)))), data);
}

} // namespace corvint::test::DebianPackages
