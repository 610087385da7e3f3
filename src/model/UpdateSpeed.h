#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvint {

// How often the sampler ticks.
enum class UpdateSpeed { high, normal, low, paused };

// Every speed, in declared order.
inline constexpr std::array allUpdateSpeeds{UpdateSpeed::high, UpdateSpeed::normal, UpdateSpeed::low,
                                            UpdateSpeed::paused};

// The case name ("high"); the speed is stored by it.
QString rawValue(UpdateSpeed speed);
// The speed whose raw value is exactly the text; none for any other text.
std::optional<UpdateSpeed> updateSpeedFromRawValue(const QString &text);
// The title the View menu and the settings picker show ("Every Second").
QString title(UpdateSpeed speed);
// Seconds between ticks: 0.5, 1 and 4; none for paused, which stops the sampler.
std::optional<double> samplingInterval(UpdateSpeed speed);

} // namespace corvint
