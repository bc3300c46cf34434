// The first bytes of a stream, as a client of the relay may send them, cut at every length up to a
// little past the deciding bytes. Each cut is copied into a buffer of exactly its size, so that the
// address sanitizer of the fuzzing build catches any read past it. The verdict must agree with a
// slow reference that lists every record header a ClientHello can begin with, and a decided verdict
// must stay the same for every longer cut.

#include "ClientHelloDetection.h"
#include "FuzzInput.h"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

namespace {

using ClientHelloDetection::Verdict;

// Every prefix of every header a ClientHello can begin with (22, 3, 1 to 4, a length from 1 to
// 16,384, the type 1), the six-byte headers themselves included, listed once by brute force.
const std::unordered_set<std::string>& clientHelloPrefixes()
{
    static const std::unordered_set<std::string> prefixes = [] {
        std::unordered_set<std::string> all;
        for (unsigned minor = 1; minor <= 4; ++minor) {
            for (unsigned length = 1; length <= 16384; ++length) {
                const char header[6] = {22,
                                        3,
                                        static_cast<char>(minor),
                                        static_cast<char>(length >> 8),
                                        static_cast<char>(length & 0xFF),
                                        1};
                for (size_t size = 0; size <= sizeof header; ++size)
                    all.emplace(header, size);
            }
        }
        return all;
    }();
    return prefixes;
}

Verdict reference(const unsigned char* bytes, size_t size)
{
    const size_t deciding = size < 6 ? size : 6;
    if (!clientHelloPrefixes().count(std::string(reinterpret_cast<const char*>(bytes), deciding)))
        return Verdict::NotClientHello;
    return size < 6 ? Verdict::NeedMoreBytes : Verdict::ClientHello;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzInput in(Data, Size);
    const QByteArrayView stream = in.take(16);
    Verdict decided = Verdict::NeedMoreBytes;
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        const auto exact = std::make_unique<unsigned char[]>(size_t(cut));
        std::memcpy(exact.get(), stream.data(), size_t(cut));
        const Verdict verdict = ClientHelloDetection::classify(
            QByteArrayView(reinterpret_cast<const char*>(exact.get()), cut));

        FuzzCheck(verdict == reference(exact.get(), size_t(cut)),
                  "the verdict differs from the reference");
        FuzzCheck(decided == Verdict::NeedMoreBytes || verdict == decided,
                  "more bytes changed a decided verdict");
        FuzzCheck(verdict != Verdict::NeedMoreBytes || cut < ClientHelloDetection::kDecidingBytes,
                  "six bytes did not decide");
        decided = verdict;
    }
    return 0;
}
