#pragma once

#include <QString>
#include <QUrl>

// The product's fixed names and addresses.
namespace corvint::Product {

const QString &name();
// Also the desktop file id, the settings file's name and the single-instance name.
const QString &bundleID();
const QUrl &siteURL();
const QUrl &appcastURL();
const QString &updateHost();
const QString &supportEmail();
const QString &version();
// The build number as configured, before any reading as a number.
const QString &buildNumber();
// Base64 of the key that signs update packages; empty when none was configured.
const QString &updatePublicKey();
// Extension of the update packages the feed offers.
const QString &packageExtension();
// The name the Debian package installs under.
const QString &packageName();

} // namespace corvint::Product
