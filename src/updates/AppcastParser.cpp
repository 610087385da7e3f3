/*
 * Turns feed XML into a list of items in one forward pass. parse() pulls tokens from the stream
 * reader and passes them to a Reading, which gathers the fields of the current item and adds it to
 * the list at its end tag if it has an address and a build. Numbers go through decimal(), which
 * refuses anything doubtful rather than reading part of it.
 */
#include "updates/AppcastParser.h"

#include <QXmlStreamReader>

#include <limits>

namespace corvint::AppcastParser {

namespace {

const QString itemName = QStringLiteral("item");
const QString enclosureName = QStringLiteral("enclosure");
const QString titleName = QStringLiteral("title");
const QString versionName = QStringLiteral("sparkle:version");
const QString shortVersionName = QStringLiteral("sparkle:shortVersionString");
const QString minimumSystemName = QStringLiteral("sparkle:minimumSystemVersion");
const QString signatureName = QStringLiteral("sparkle:edSignature");

// What is known of the item being read.
struct Reading {
    // Grows over the whole feed, while the fields below describe one item and are reset at its
    // start tag. That reset also wipes values that elements outside an item left behind.
    std::vector<AppcastItem> items;
    bool inItem = false;
    QString text;
    QString title;
    std::optional<qint64> build;
    QString shortVersion;
    std::optional<QUrl> url;
    QString signature;
    qint64 length = 0;
    std::optional<QString> minimumSystem;

    void startElement(const QString &name, const QXmlStreamAttributes &attributes)
    {
        // Cleared at both start and end tags, so an end tag sees just the characters since the tag
        // before it.
        text.clear();
        if (name == itemName) {
            inItem = true;
            title.clear();
            shortVersion.clear();
            signature.clear();
            build.reset();
            url.reset();
            minimumSystem.reset();
            length = 0;
        }
        if (!inItem || name != enclosureName)
            return;
        // A later enclosure replaces address, signature and length together, even when its own
        // address is unusable, so a signature is not paired with another enclosure's address.
        url.reset();
        if (attributes.hasAttribute(QStringLiteral("url"))) {
            const QString address = attributes.value(QStringLiteral("url")).toString();
            const QUrl parsed(address, QUrl::StrictMode);
            if (!address.isEmpty() && parsed.isValid())
                url = parsed;
        }
        signature = attributes.value(signatureName).toString();
        length = decimal(attributes.value(QStringLiteral("length"))).value_or(0);
        // The attribute only fills a gap, while a readable version element overwrites: with 118
        // here and 120 in the element, the build is 120 in either order.
        if (!build)
            build = decimal(attributes.value(versionName));
        if (shortVersion.isEmpty())
            shortVersion = attributes.value(shortVersionName).toString();
    }

    void endElement(const QString &name)
    {
        const QString value = text.trimmed();
        if (name == titleName) {
            if (inItem)
                title = value;
        } else if (name == versionName) {
            if (const std::optional<qint64> number = decimal(value))
                build = number;
        } else if (name == shortVersionName) {
            shortVersion = value;
        } else if (name == minimumSystemName) {
            minimumSystem = value;
        } else if (name == itemName) {
            inItem = false;
            // An item lacking either one is skipped without failing the feed.
            if (url && build) {
                const QString version = shortVersion.isEmpty() ? QString::number(*build) : shortVersion;
                items.push_back({title, *build, version, *url, signature, length, minimumSystem});
            }
        }
        text.clear();
    }
};

} // namespace

std::optional<qint64> decimal(QStringView text)
{
    qsizetype at = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        at = 1;
    }
    // Catches empty text as well as a lone sign.
    if (at == text.size())
        return std::nullopt;
    // Gathered as a negative number, whose range reaches one further than the positive one.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. With -922337203685477580
        // gathered, a next digit of 8 lands exactly on the lowest value and passes; for 9 the
        // bound becomes -922337203685477579 and the text is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so 9223372036854775808 is accepted only
        // with a minus sign.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::variant<std::vector<AppcastItem>, AppcastError> parse(const QByteArray &feed)
{
    QXmlStreamReader reader(feed);
    // Names are compared as written, prefix and all.
    reader.setNamespaceProcessing(false);
    Reading reading;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            reading.startElement(reader.qualifiedName().toString(), reader.attributes());
            break;
        case QXmlStreamReader::EndElement:
            reading.endElement(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            // Appended, because the reader may deliver one element's text in several pieces.
            reading.text += reader.text();
            break;
        default:
            break;
        }
    }
    // The loop also ends on an error, so this has to come before the items are looked at.
    if (reader.hasError())
        return AppcastError::malformedFeed;
    if (reading.items.empty())
        return AppcastError::noItems;
    return std::move(reading.items);
}

} // namespace corvint::AppcastParser
