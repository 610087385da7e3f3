/*
 * Hands out the product's constants by reference, each built on the first call of its function and
 * then kept, so later calls allocate nothing. The language runs each such initialisation once even
 * when several threads ask first.
 */
#include "core/Product.h"

#include "ProductConfig.h"

namespace corvint::Product {

const QString &name()
{
    static const QString value = QStringLiteral("Corvint");
    return value;
}

const QString &bundleID()
{
    static const QString value = QStringLiteral("com.brackenloft.corvint");
    return value;
}

const QUrl &siteURL()
{
    // Adjacent literals are joined at compile time, so the macro must be a string literal with the
    // bare host, without scheme or slash.
    static const QUrl value(QStringLiteral("https://" CORVINT_SITE_HOST "/"));
    return value;
}

const QUrl &appcastURL()
{
    // The same macro feeds updateHost(), which keeps the two in step.
    static const QUrl value(QStringLiteral("https://" CORVINT_UPDATE_HOST "/corvint/appcast.xml"));
    return value;
}

const QString &updateHost()
{
    static const QString value = QStringLiteral(CORVINT_UPDATE_HOST);
    return value;
}

const QString &supportEmail()
{
    static const QString value = QStringLiteral(CORVINT_SUPPORT_EMAIL);
    return value;
}

const QString &version()
{
    static const QString value = QStringLiteral(CORVINT_VERSION);
    return value;
}

const QString &buildNumber()
{
    static const QString value = QStringLiteral(CORVINT_BUILD_NUMBER);
    return value;
}

const QString &updatePublicKey()
{
    static const QString value = QStringLiteral(CORVINT_UPDATE_PUBLIC_KEY);
    return value;
}

const QString &packageExtension()
{
    static const QString value = QStringLiteral("deb");
    return value;
}

const QString &packageName()
{
    static const QString value = QStringLiteral("corvint");
    return value;
}

} // namespace corvint::Product
