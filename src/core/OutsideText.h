#pragma once

#include <QString>
#include <QStringView>

// Text that comes from outside (process names, paths, arguments, app names, units and their descriptions) as it is
// shown among other text.
namespace corvint::OutsideText {

// The text between Unicode isolates (U+2068 ... U+2069), line by line, so that bidirectional controls or
// right-to-left letters inside it can't reorder what is shown around it ("RTL Propertiestxt.exe"). A closing isolate
// in the text that would end ours early is left out, and isolates it leaves open are closed. A text of only
// left-to-right and neutral characters can reorder nothing and comes back as it is, so that copying a shown path or
// argument gives the plain text. For showing only: what is stored, searched, sorted or copied stays the text itself.
QString isolated(QStringView text);

} // namespace corvint::OutsideText
