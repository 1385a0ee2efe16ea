// An update check's own work: verifying the Ed25519 signature of a 64 KiB feed and reading it; and
// the question whether a meeting is near, asked before a notice goes out.
#include "service/UpdateFeed.h"
#include "service/Updater.h"

#include "Instructions.h"
#include "platform/Base64.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace ovra;

namespace {

// Builds a signed feed just under the size limit, then measures reading it with its signature and
// public key, and separately the meeting question. The three strings belong together: the
// signature covers the exact bytes of the body and matches only this key, so changing one means
// making all three again.
struct SignedFeed {
    std::string body, signature, publicKey;
};

SignedFeed signedFeed()
{
    SignedFeed feed;
    // The JSON around the padding takes 75 bytes, so reserving 80 leaves the body 5 bytes under
    // maxBytes. A longer version or page must fit in that slack.
    std::string pad(UpdateFeed::maxBytes - 80, 'x');
    feed.body = R"({"version": "9.1.0", "page": "https://example.com/ovra/9.1.0", "notes": ")" + pad + "\"}";
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> make(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     EVP_PKEY_CTX_free);
    // Key generation needs its init call first. raw gets an owner only after success, and the
    // context is freed even when this throws.
    if (!make || EVP_PKEY_keygen_init(make.get()) != 1 || EVP_PKEY_keygen(make.get(), &raw) != 1)
        throw std::runtime_error("no Ed25519 key");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
    unsigned char pub[32];
    // Passed in as the buffer's capacity and returned as the bytes written, which is 32 for
    // Ed25519.
    size_t pubLength = sizeof pub;
    EVP_PKEY_get_raw_public_key(key.get(), pub, &pubLength);
    feed.publicKey.assign(reinterpret_cast<char*>(pub), pubLength);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sign(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[64];
    size_t sigLength = sizeof sig;
    // The digest is null because Ed25519 does its own hashing. It also signs in one call over the
    // whole message, not in updates.
    EVP_DigestSignInit(sign.get(), nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(sign.get(), sig, &sigLength, reinterpret_cast<const unsigned char*>(feed.body.data()), feed.body.size());
    feed.signature = base64::encode(std::string(reinterpret_cast<char*>(sig), sigLength)) + "\n";
    return feed;
}

// Target: at most 2 M instructions per feed.
void VerifyAndReadA64KiBFeed(benchmark::State& state)
{
    // Made once outside the loop, so key generation and signing stay out of the count.
    SignedFeed feed = signedFeed();
    if (feed.body.size() > UpdateFeed::maxBytes)
        throw std::logic_error("the feed is over the limit");
    for (auto _ : bench::counted(state)) {
        UpdateFeed read = UpdateFeed::read(feed.body, feed.signature, feed.publicKey);
        benchmark::DoNotOptimize(read);
    }
    state.counters["KiB"] = double(feed.body.size()) / 1024;
}
BENCHMARK(VerifyAndReadA64KiBFeed);

// Target: at most 0.05 M instructions per question.
void TheSoonQuestion(benchmark::State& state)
{
    SystemTime now = std::chrono::system_clock::now();
    std::optional<SystemTime> start = now + std::chrono::minutes(3);
    for (auto _ : bench::counted(state))
        benchmark::DoNotOptimize(Updater::isMeetingSoon(now, std::nullopt, start, 1));
}
BENCHMARK(TheSoonQuestion);

} // namespace
