/*
 * Decodes four characters at a time into three bytes through a 24-bit group, and gives up with no
 * result at the first character outside the alphabet. Empty text decodes to empty bytes, which is
 * not a failure.
 */
#include "updates/StrictBase64.h"

namespace corvint::StrictBase64 {

namespace {

int sextet(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

} // namespace

std::optional<QByteArray> decode(QStringView text)
{
    const qsizetype size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // At most two "=" are set aside; one anywhere else reaches sextet() and fails, as the second
    // character of "A===" does.
    if (size > 0 && text[size - 1] == u'=')
        padding = (size > 1 && text[size - 2] == u'=') ? 2 : 1;

    QByteArray bytes;
    bytes.reserve(size / 4 * 3);
    quint32 group = 0;
    for (qsizetype at = 0; at < size - padding; ++at) {
        const int value = sextet(text[at].unicode());
        if (value < 0)
            return std::nullopt;
        group = (group << 6) | static_cast<quint32>(value);
        if (at % 4 == 3) {
            bytes.append(static_cast<char>(group >> 16));
            bytes.append(static_cast<char>(group >> 8));
            bytes.append(static_cast<char>(group));
            group = 0;
        }
    }
    // Two characters hold 12 bits, three hold 18; the shifts drop the spare 4 or 2. "TWE=" gives
    // 19, 22, 4, so the group is 79236: shifted by 10 it is 77 ("M"), and by 2 its low byte is 97
    // ("a").
    if (padding == 2) {
        bytes.append(static_cast<char>(group >> 4));
    } else if (padding == 1) {
        bytes.append(static_cast<char>(group >> 10));
        bytes.append(static_cast<char>(group >> 2));
    }
    return bytes;
}

} // namespace corvint::StrictBase64
