/*
 * Keeps one secret in the keyring, with two copies in memory beside it. A read takes the copy held
 * for the run first, then the remembered keyring answer, then the settings and the keyring. When
 * the keyring throws, both read and write fall back to the copy for the run and set the problem
 * text.
 */
#include "calendar/auth/ClientSecret.h"

#include "platform/SecretStore.h"
#include "platform/Settings.h"

#include <memory>

namespace ovra {

namespace {
const char* const keptForTheRun = "No keyring answers, so the client secret is kept only until Ovra quits.";
}

ClientSecret::ClientSecret(SecretStore& secrets, Settings& settings) : secrets_(secrets), settings_(settings) {}

ClientSecret& ClientSecret::shared()
{
    // Made again once either standard store was replaced (tests redirect them), so it never reads a
    // store that has gone.
    static std::unique_ptr<ClientSecret> secret;
    SecretStore& secrets = SecretStore::standard();
    Settings& settings = Settings::standard();
    if (!secret || &secret->secrets_ != &secrets || &secret->settings_ != &settings)
        secret = std::make_unique<ClientSecret>(secrets, settings);
    return *secret;
}

std::string ClientSecret::read()
{
    if (runOnly_)
        return *runOnly_;
    if (known_ && !settings_.contains(plainKey))
        return *known_;
    try {
        if (settings_.contains(plainKey)) {
            std::string plain = settings_.string(plainKey);
            // The keyring write comes before the removal: if it throws, the plain value is still
            // in the settings.
            if (!plain.empty())
                secrets_.write(service, account, "Ovra Google client secret", plain);
            settings_.remove(plainKey);
            problem_.reset();
            known_ = plain;
            return plain;
        }
        problem_.reset();
        // A missing item is remembered as empty text, so later reads don't ask the keyring again.
        known_ = secrets_.read(service, account).value_or("");
        return *known_;
    } catch (const SecretStoreError&) {
        problem_ = keptForTheRun;
        if (settings_.contains(plainKey))
            runOnly_ = settings_.string(plainKey);
        return runOnly_.value_or("");
    }
}

void ClientSecret::write(const std::string& secret)
{
    try {
        if (secret.empty())
            secrets_.remove(service, account);
        else
            secrets_.write(service, account, "Ovra Google client secret", secret);
        // Dropped only after the keyring took the change, because read prefers this copy.
        runOnly_.reset();
        problem_.reset();
        known_ = secret;
    } catch (const SecretStoreError&) {
        runOnly_ = secret;
        problem_ = keptForTheRun;
    }
}

} // namespace ovra
