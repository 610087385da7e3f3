#include "core/OutsideText.h"

namespace corvint::OutsideText {

namespace {

constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kRightToLeftIsolate = 0x2067;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopIsolate = 0x2069;

// The characters that end a paragraph, and with it every isolate and embedding in it.
bool endsParagraph(char16_t c)
{
    return c == u'\n' || c == u'\r' || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
}

// Whether the character can change the order of anything around it: a right-to-left letter or number, or an
// explicit embedding, override or isolate.
bool movesText(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

// Read by code point: right-to-left scripts lie beyond the first plane too.
bool anyMoves(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (movesText(c))
            return true;
    }
    return false;
}

} // namespace

QString isolated(QStringView text)
{
    if (!anyMoves(text))
        return text.toString();
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(kFirstStrongIsolate);
    int open = 0;
    const auto closeAll = [&] {
        for (; open > 0; --open)
            out += QChar(kPopIsolate);
        out += QChar(kPopIsolate);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == kLeftToRightIsolate || c == kRightToLeftIsolate || c == kFirstStrongIsolate) {
            ++open;
        } else if (c == kPopIsolate) {
            if (open == 0)
                continue;
            --open;
        } else if (endsParagraph(c)) {
            closeAll();
            out += text[i];
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                out += text[++i];
            out += QChar(kFirstStrongIsolate);
            continue;
        }
        out += text[i];
    }
    closeAll();
    return out;
}

} // namespace corvint::OutsideText
