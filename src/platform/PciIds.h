#pragma once

#include "proc/FsRoot.h"

#include <QString>
#include <cstdint>
#include <string_view>

// Names of PCI devices from the pci.ids database, when it is installed.
namespace corvint::PciIds {

// The device's name as the database lists it under its vendor; empty when the database or the entry is missing.
QString deviceName(const FsRoot &root, std::uint16_t vendor, std::uint16_t device);

// The same lookup in the text of a database.
QString deviceName(std::string_view database, std::uint16_t vendor, std::uint16_t device);

} // namespace corvint::PciIds
