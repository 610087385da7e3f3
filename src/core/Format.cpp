/*
 * Turns raw numbers into short display strings: each formatter scales its value, picks a unit from
 * the size, and chains the pieces through a small fixed buffer that is read out once. Ages and
 * durations pass through one clamping step first, so the integer arithmetic after it sees neither
 * NaN nor a negative. The power word and the power level read the same band table, which keeps the
 * two in agreement.
 */
#include "core/Format.h"

#include <charconv>
#include <cmath>

namespace corvint::Format {

namespace {

// A bounded text builder; std::to_chars never consults the locale.
class Text {
public:
    Text &fixed(double value, int precision)
    {
        auto r = std::to_chars(m_pos, end(), value, std::chars_format::fixed, precision);
        // When the number does not fit, the position stays where it was: the number is left out
        // and later pieces still append.
        m_pos = r.ec == std::errc() ? r.ptr : m_pos;
        return *this;
    }
    Text &integer(long long value, int minDigits = 1)
    {
        // Digits go to a scratch array first because the padding depends on how many there are: 7
        // with minDigits 2 gives 07. A 64-bit value with its sign needs at most 20 characters.
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, value);
        for (long len = r.ptr - digits; len < minDigits; ++len)
            put('0');
        for (const char *p = digits; p != r.ptr; ++p)
            put(*p);
        return *this;
    }
    Text &unsignedInteger(unsigned long long value)
    {
        auto r = std::to_chars(m_pos, end(), value);
        m_pos = r.ec == std::errc() ? r.ptr : m_pos;
        return *this;
    }
    Text &literal(const char *s)
    {
        while (*s)
            put(*s++);
        return *this;
    }
    QString str() const { return QString::fromLatin1(m_buf, m_pos - m_buf); }

private:
    char *end() { return m_buf + sizeof m_buf; }
    void put(char c)
    {
        // Characters past the end of the buffer are dropped, so long text is cut short.
        if (m_pos != end())
            *m_pos++ = c;
    }

    char m_buf[64];
    char *m_pos = m_buf;
};

// Whole seconds of a caller's time, clamped so that infinities and absurd values cannot overflow the conversion.
long long wholeSeconds(double seconds)
{
    constexpr double limit = 1e12;
    // NaN needs its own test: it compares false with everything and would otherwise reach the
    // cast.
    if (std::isnan(seconds) || seconds < 0)
        return 0;
    if (seconds > limit)
        seconds = limit;
    return static_cast<long long>(seconds);
}

} // namespace

QString percent(double fraction)
{
    double p = fraction * 100;
    if (std::isnan(p) || p < 0)
        p = 0;
    // Values that would round to 0.0 lose the decimal; 0.034 gives 3.4% and 0.42 gives 42%.
    if (p < 0.05)
        return QStringLiteral("0%");
    return Text().fixed(p, p < 10 ? 1 : 0).literal("%").str();
}

QString bytes(std::uint64_t count)
{
    constexpr double kb = 1024.0;
    if (count <= 1023)
        return Text().unsignedInteger(count).literal(" B").str();
    const double b = static_cast<double>(count);
    // Steps are binary: 1536 bytes is 1.5 KB, shown without decimals as 2 KB.
    if (count < (1ull << 20))
        return Text().fixed(b / kb, 0).literal(" KB").str();
    if (count < (1ull << 30))
        return Text().fixed(b / (kb * kb), 1).literal(" MB").str();
    if (count < (1ull << 40))
        return Text().fixed(b / (kb * kb * kb), 2).literal(" GB").str();
    return Text().fixed(b / (kb * kb * kb * kb), 2).literal(" TB").str();
}

QString throughput(double bytesPerSecond)
{
    const double k = bytesPerSecond / 1024;
    // Also NaN, so a broken figure reads as nothing rather than "nan".
    if (!(k >= 0.5))
        return QStringLiteral("0 KB/s");
    // The switch comes at 1000 although the divisor is 1024, so 1000 KB/s becomes 0.977 and shows
    // as 1.0 MB/s.
    if (k < 1000)
        return Text().fixed(k, 0).literal(" KB/s").str();
    const double m = k / 1024;
    return Text().fixed(m, m < 100 ? 1 : 0).literal(" MB/s").str();
}

QString bitrate(double bytesPerSecond)
{
    // Bits in decimal steps, unlike throughput(): 1,000,000 bytes per second is 8000 Kbps, shown
    // as 8.0 Mbps.
    const double k = bytesPerSecond * 8 / 1000;
    if (!(k >= 0.5))
        return QStringLiteral("0 Kbps");
    if (k < 1000)
        return Text().fixed(k, 0).literal(" Kbps").str();
    const double m = k / 1000;
    if (m < 100)
        return Text().fixed(m, 1).literal(" Mbps").str();
    if (m < 1000)
        return Text().fixed(m, 0).literal(" Mbps").str();
    return Text().fixed(m / 1000, 1).literal(" Gbps").str();
}

QString age(double seconds)
{
    const long long s = wholeSeconds(seconds);
    const long long m = s / 60;
    if (s < 60)
        return QStringLiteral("Under a minute");
    if (s < 3600)
        return Text().integer(m).literal(" min").str();
    if (m >= 1440 && m < 2880)
        return QStringLiteral("1 day");
    // Whole days, rounded down: 4000 minutes gives 2 days.
    if (m >= 2880)
        return Text().integer(m / 1440).literal(" days").str();
    const long long h = m / 60, r = m % 60;
    if (r == 0)
        return Text().integer(h).literal(" hr").str();
    return Text().integer(h).literal(" hr ").integer(r).literal(" min").str();
}

QString duration(double seconds)
{
    const long long s = wholeSeconds(seconds);
    // 93784 seconds splits into 1, 2, 3 and 4, and reads 1 d 2:03:04.
    const long long days = s / 86400, hours = (s % 86400) / 3600, minutes = (s % 3600) / 60, secs = s % 60;
    Text t;
    if (s >= 86400)
        t.integer(days).literal(" d ");
    return t.integer(hours).literal(":").integer(minutes, 2).literal(":").integer(secs, 2).str();
}

QString cpuTime(double seconds)
{
    return duration(seconds);
}

QString energy(double joules)
{
    // One watt-hour is 3600 joules, so 9000 J reads 2.50 Wh.
    const double w = joules / 3600;
    if (w < 0.01)
        return QStringLiteral("0 Wh");
    return Text().fixed(w, w < 10 ? 2 : 1).literal(" Wh").str();
}

namespace {

// The bound is exclusive and the first match wins, so rows must stay in ascending order: 5 is not
// below 5 and reads Moderate, level 0.4.
struct PowerBand {
    double below;
    const char *word;
    double level;
};

constexpr PowerBand kPowerBands[] = {{0.5, "Very low", 0}, {5, "Low", 0.15}, {20, "Moderate", 0.4}, {60, "High", 0.7}};

} // namespace

QString powerUsage(double energyImpact)
{
    for (const auto &band : kPowerBands) {
        if (energyImpact < band.below)
            return QString::fromLatin1(band.word);
    }
    return QStringLiteral("Very high");
}

double powerLevel(double energyImpact)
{
    for (const auto &band : kPowerBands) {
        if (energyImpact < band.below)
            return band.level;
    }
    // 60 and above pass every band; this level goes with "Very high".
    return 1;
}

QString count(std::int64_t n, const QString &one, const QString &many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

} // namespace corvint::Format
