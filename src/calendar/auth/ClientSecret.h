#pragma once

#include <optional>
#include <string>

namespace ovra {

class SecretStore;
class Settings;

// The Google client secret the user types: a keyring item, never a plain setting. A value found under
// the plain "clientSecret" setting moves into the keyring on the first read and leaves the settings;
// without a keyring it is kept for the run (and the plain value stays), with a sentence for the user.
class ClientSecret {
public:
    static constexpr const char* service = "com.quillmore.ovra.client-secret";
    static constexpr const char* account = "GoogleClientSecret";
    static constexpr const char* plainKey = "clientSecret";

    ClientSecret(SecretStore& secrets, Settings& settings);
    // Over the standard keyring and settings, as they are now.
    static ClientSecret& shared();

    std::string read();
    void write(const std::string& secret);
    // Why the secret could not go into the keyring, when it could not.
    const std::optional<std::string>& problem() const { return problem_; }

private:
    SecretStore& secrets_;
    Settings& settings_;
    std::optional<std::string> runOnly_;
    // The keyring's answer, once read or written: views ask on every rebuild.
    std::optional<std::string> known_;
    std::optional<std::string> problem_;
};

} // namespace ovra
