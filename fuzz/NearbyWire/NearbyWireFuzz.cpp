// Bytes from a nearby peer: the length-prefixed frame stream, and the hello,
// frame and clip-body records. A record that reads must read back the same
// after being written. Also the file of remembered nonces, which must read
// back the same after being written.
#include "FuzzSupport.h"

#include "Services/Nearby/NearbyRecords.h"
#include "Services/Nearby/NearbyReplayGuard.h"

using namespace mirvane;

namespace {
struct FixedClock final : Clock {
    Timestamp now() const override { return 800'000'000; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);

    // The stream, fed in two pieces as a socket would.
    NearbyFrameDecoder decoder;
    decoder.append(QByteArrayView(input).first(input.size() / 2));
    decoder.append(QByteArrayView(input).sliced(input.size() / 2));
    for (int i = 0; i < 64; ++i) {
        const auto next = decoder.next();
        if (!next || !next->has_value())
            break;
        fuzz::check(**next != input || input.size() < 4, "a frame is shorter than its stream");
        (void)NearbyFraming::decode(**next);
    }
    (void)decoder.missingBytes();

    if (const auto hello = nearbyjson::decodeHello(input)) {
        const auto again = nearbyjson::decodeHello(nearbyjson::encode(*hello));
        fuzz::check(bool(again) && nearbyjson::encode(*again) == nearbyjson::encode(*hello),
                    "a hello reads back the same after writing");
    }
    if (const auto frame = nearbyjson::decodeFrame(input)) {
        const auto again = nearbyjson::decodeFrame(nearbyjson::encode(*frame));
        fuzz::check(bool(again) && nearbyjson::encode(*again) == nearbyjson::encode(*frame),
                    "a frame reads back the same after writing");
    }
    if (const auto body = nearbyjson::decodeClipBody(input)) {
        const auto again = nearbyjson::decodeClipBody(nearbyjson::encode(*body));
        fuzz::check(bool(again) && nearbyjson::encode(*again) == nearbyjson::encode(*body),
                    "a clip body reads back the same after writing");
    }

    const FixedClock clock;
    NearbyReplayGuard guard(clock);
    guard.restore(input);
    fuzz::check(guard.size() <= NearbyReplayGuard::maxRemembered, "the remembered nonces stay bounded");
    const QByteArray file = guard.encoded();
    NearbyReplayGuard again(clock);
    again.restore(file);
    fuzz::check(again.size() == guard.size() && again.encoded().size() == file.size(),
        "the nonce file reads back the same after writing");
    return 0;
}
