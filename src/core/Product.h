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

} // namespace corvint::Product
