#include "ClientHelloDetection.h"

namespace ClientHelloDetection {

namespace {

constexpr unsigned char kHandshakeRecord = 22;
constexpr unsigned char kClientHelloType = 1;
constexpr unsigned kLargestRecord = 16384;

} // namespace

Verdict classify(QByteArrayView streamStart) noexcept
{
    const qsizetype size = streamStart.size();
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(streamStart[i]); };

    if (size < 1)
        return Verdict::NeedMoreBytes;
    if (at(0) != kHandshakeRecord)
        return Verdict::NotClientHello;
    if (size < 2)
        return Verdict::NeedMoreBytes;
    if (at(1) != 3)
        return Verdict::NotClientHello;
    if (size < 3)
        return Verdict::NeedMoreBytes;
    if (at(2) < 1 || at(2) > 4)
        return Verdict::NotClientHello;
    if (size < 4)
        return Verdict::NeedMoreBytes;
    // The high byte of the length alone already rules out a record above the limit.
    if (at(3) > (kLargestRecord >> 8))
        return Verdict::NotClientHello;
    if (size < 5)
        return Verdict::NeedMoreBytes;
    const unsigned length = unsigned(at(3)) << 8 | at(4);
    if (length < 1 || length > kLargestRecord)
        return Verdict::NotClientHello;
    if (size < 6)
        return Verdict::NeedMoreBytes;
    return at(5) == kClientHelloType ? Verdict::ClientHello : Verdict::NotClientHello;
}

} // namespace ClientHelloDetection
