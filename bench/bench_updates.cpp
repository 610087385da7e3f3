// The update feed's reading and a package's signature check.
#include "support/SigningKey.h"
#include "updates/AppcastParser.h"
#include "updates/AppcastSignature.h"

#include <benchmark/benchmark.h>

using namespace corvint;

namespace {

QByteArray feed(int items)
{
    QByteArray xml =
        "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
        "<channel><title>Corvint</title>";
    for (int i = 0; i < items; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The 86 letters and the two padding signs make 88 base64 characters, the length of a
        // 64-byte Ed25519 signature. It only has to look right, as the parsing benchmark verifies
        // nothing.
        xml += "<item><title>Corvint 1." + n + "</title><description><![CDATA[<p>Fixes and changes in 1." + n +
               ".</p>]]></description><sparkle:minimumSystemVersion>12</sparkle:minimumSystemVersion>"
               "<enclosure url=\"https://updates.corvint.example/Corvint-1." +
               n + ".deb\" sparkle:version=\"" + n + "\" sparkle:shortVersionString=\"1." + n +
               "\" sparkle:edSignature=\"" + QByteArray(86, 'A') +
               "==\" length=\"12345678\" "
               "type=\"application/vnd.debian.binary-package\"/></item>";
    }
    return xml + "</channel></rss>";
}

void BM_ParseFeed(benchmark::State &state)
{
    // The feed is built once before the loop, so only parsing is timed.
    const QByteArray bytes = feed(int(state.range(0)));
    for (auto _ : state) {
        auto parsed = AppcastParser::parse(bytes);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ParseFeed)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_VerifyPackage(benchmark::State &state)
{
    test::SigningKey key;
    const QByteArray package(qsizetype(state.range(0)), 'p');
    AppcastItem item;
    // The signature covers exactly these bytes and the length below matches them, so the check is
    // expected to succeed. Changing the package after this point would break that.
    item.edSignature = key.signBase64(package);
    item.length = package.size();
    // The key is read once, outside the loop, which leaves only the verification in the measured
    // time.
    const auto publicKey = AppcastSignature::publicKey(key.publicBase64());
    for (auto _ : state) {
        const bool ok = AppcastSignature::verify(package, item, publicKey);
        // A failed check makes the run report an error, so its time cannot pass for that of a
        // successful one.
        if (!ok)
            state.SkipWithError("the package did not verify");
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * package.size());
}
// 64 << 20 is 67,108,864 bytes, a package of 64 MiB.
BENCHMARK(BM_VerifyPackage)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

} // namespace
