#include "CommandLine.h"

#include "core/Product.h"

#include <cstdio>
#include <cstring>

namespace corvint::CommandLine {

QString helpText()
{
    return QStringLiteral("Usage: corvint [OPTION]\n"
                          "See what your apps and processes use, and end or slow down the ones that misbehave.\n"
                          "Without an option, opens %1's window, or the window of the %1 already running.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     Print this help and exit.\n"
                          "  -v, --version  Print the version and exit.\n")
        .arg(Product::name());
}

QString versionText()
{
    return Product::name() + u' ' + Product::version() + u'\n';
}

std::optional<int> answer(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        QString text;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)
            text = helpText();
        else if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0)
            text = versionText();
        else
            continue;
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

} // namespace corvint::CommandLine
