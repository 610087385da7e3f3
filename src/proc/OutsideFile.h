#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace corvint {

// The one way to read a file that came from outside the program: anything in the user's or the system's folders,
// which a careless or hostile neighbour may have replaced by a named pipe, a device, a link loop or a huge file.
// The file is opened without blocking and without becoming a controlling terminal, taken only when it is a regular
// file (checked before opening, so a device is never opened, and again on the open descriptor), and read up to a size
// that fits its format and within a time. Whatever is refused is refused at once: no read can hang a thread or fill
// memory. Used on one thread at a time.
class OutsideFile {
public:
    enum class Refusal {
        none,
        missing,        // nothing at the path, or a folder on the way is missing
        notRegularFile, // a folder, pipe, device, socket, link loop, or a link where none may be
        tooLarge,       // more than maxBytes, before or while reading
        tooSlow,        // still not read to its end after maxTime
        unreadable,     // no permission, or the read itself failed
    };

    struct Limits {
        std::size_t maxBytes = 0;
        // From the opening on. Bounds a file that trickles in from a slow network or user-space file system; a read
        // the kernel holds can't be cut short, but the next one is not made.
        std::chrono::milliseconds maxTime{1000};
        // False: a link at the path itself is refused (the entry must be the file).
        bool followLinks = true;
        // 0 or more: the file is taken only when root or this uid owns it (refused as unreadable otherwise), so
        // what another user controls is never read on someone's behalf.
        long long ownedBy = -1;
    };

    OutsideFile(const std::string &path, const Limits &limits);
    ~OutsideFile();
    OutsideFile(const OutsideFile &) = delete;
    OutsideFile &operator=(const OutsideFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    Refusal refusal() const { return m_refusal; }

    // Up to size (more than 0) bytes: how many, 0 at the end, -1 once refused.
    long read(char *buffer, std::size_t size);

    // The rest of the file appended to out (a std::string or a QByteArray); false, with out as it was, when refused.
    template <typename Buffer> bool readAll(Buffer &out);

    // The whole file; nothing when refused, with the reason in why.
    template <typename Buffer = std::string>
    static std::optional<Buffer> read(const std::string &path, const Limits &limits, Refusal *why = nullptr);

private:
    long refuse(Refusal why);

    int m_fd = -1;
    Limits m_limits;
    std::size_t m_size = 0; // as the file said when opened; 0 for files that don't say (procfs)
    std::size_t m_done = 0;
    std::chrono::steady_clock::time_point m_deadline;
    Refusal m_refusal = Refusal::none;
};

template <typename Buffer> bool OutsideFile::readAll(Buffer &out)
{
    const auto start = static_cast<std::size_t>(out.size());
    std::size_t used = start;
    // One byte more than the file says it holds, so the end is seen without a second growth.
    std::size_t room = (m_size > m_done && m_size <= m_limits.maxBytes ? m_size - m_done : 4096) + 1;
    for (;;) {
        if (static_cast<std::size_t>(out.size()) < used + room)
            out.resize(static_cast<decltype(out.size())>(used + room));
        const long n = read(out.data() + used, static_cast<std::size_t>(out.size()) - used);
        if (n < 0) {
            out.resize(static_cast<decltype(out.size())>(start));
            return false;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
        room = std::max<std::size_t>(4096, used - start);
    }
    out.resize(static_cast<decltype(out.size())>(used));
    return true;
}

template <typename Buffer>
std::optional<Buffer> OutsideFile::read(const std::string &path, const Limits &limits, Refusal *why)
{
    OutsideFile file(path, limits);
    Buffer out;
    const bool whole = file.readAll(out);
    if (why)
        *why = file.refusal();
    if (!whole)
        return std::nullopt;
    return out;
}

} // namespace corvint
