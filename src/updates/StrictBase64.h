#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

namespace corvint {

// Standard base64 read strictly: a length that is a multiple of four, the standard alphabet only, "=" only as the
// last one or two characters, and no white space. Qt's own decoder accepts text outside these rules.
namespace StrictBase64 {

std::optional<QByteArray> decode(QStringView text);

} // namespace StrictBase64

} // namespace corvint
