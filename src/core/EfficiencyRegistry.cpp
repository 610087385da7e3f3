#include "core/EfficiencyRegistry.h"

#include <charconv>
#include <cmath>

namespace corvint {

namespace {

// The key into a stack buffer: the sampler tests one per process per pass.
std::string_view keyText(char (&buf)[48], std::int32_t pid, Date start)
{
    const double ms = std::trunc(start * 1000.0);
    // Beyond the 64-bit range (or not a number) no process can have started; such a time gets the key of time 0.
    const std::int64_t whole = std::fabs(ms) < 9.2e18 ? static_cast<std::int64_t>(ms) : 0;
    char *end = std::to_chars(buf, buf + 16, pid).ptr;
    *end++ = '@';
    end = std::to_chars(end, buf + sizeof buf, whole).ptr;
    return {buf, static_cast<std::size_t>(end - buf)};
}

} // namespace

EfficiencyRegistry &EfficiencyRegistry::shared()
{
    static EfficiencyRegistry registry;
    return registry;
}

QString EfficiencyRegistry::key(std::int32_t pid, Date start)
{
    char buf[48];
    const std::string_view text = keyText(buf, pid, start);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void EfficiencyRegistry::set(std::int32_t pid, Date start, bool on)
{
    char buf[48];
    const std::string_view text = keyText(buf, pid, start);
    const std::lock_guard guard(m_lock);
    if (on)
        m_keys.emplace(text);
    else if (const auto it = m_keys.find(text); it != m_keys.end())
        m_keys.erase(it);
}

bool EfficiencyRegistry::contains(std::int32_t pid, Date start) const
{
    char buf[48];
    const std::string_view text = keyText(buf, pid, start);
    const std::lock_guard guard(m_lock);
    return m_keys.find(text) != m_keys.end();
}

} // namespace corvint
