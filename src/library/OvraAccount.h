#pragma once

#include "platform/Lifetime.h"
#include "platform/Signal.h"
#include "platform/Task.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

class CloudLibrary;
class GoogleAuth;
class HttpClient;
class Settings;

// The product account: a Google identity that one online library follows to every computer where
// the user signs in. Google's tokens are used once to prove who the user is and dropped; only the
// library token the service answers with is kept (by the library). Main thread.
class OvraAccount {
public:
    struct Services {
        Settings* settings = nullptr;  // none: Settings::standard()
        HttpClient* http = nullptr;    // must be given
        CloudLibrary* library = nullptr;  // must be given
        GoogleAuth* auth = nullptr;    // none: signing in fails as without a client
    };

    static constexpr const char* emailKey = "ovraAccountEmail";
    static constexpr const char* nameKey = "ovraAccountName";
    static constexpr const char* scope = "openid email profile";
    static constexpr const char* signInFailedMessage = "Couldn't sign in to Ovra.";
    static constexpr const char* noIdentityMessage = "Google didn't say who you are.";

    explicit OvraAccount(Services services);
    ~OvraAccount();
    OvraAccount(const OvraAccount&) = delete;
    OvraAccount& operator=(const OvraAccount&) = delete;

    const std::optional<std::string>& email() const { return email_; }
    const std::optional<std::string>& name() const { return name_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    // The instance the application made; none before or after it.
    static OvraAccount* shared();

    // An e-mail is remembered and the library holds a token.
    bool isSignedIn() const;
    // Told after any published value changed.
    Subscription observe(std::function<void()> observer);

    // Google sign-in, the ID token exchanged for a library token, which the library adopts.
    Task<void> signIn();
    // Asks the service to let go of this computer's token, then forgets it here whatever it answered.
    Task<void> signOut();
    // Deletes the account at the service; forgets it here only once the service did.
    Task<void> deleteAccount();
    // Both fields and their settings keys; an empty name counts as none.
    void set(std::optional<std::string> email, std::optional<std::string> name);

private:
    Task<std::string> identityToken();
    Settings& settings() const;
    void changed() { changed_.send(); }

    Services services_;
    std::optional<std::string> email_;
    std::optional<std::string> name_;
    bool busy_ = false;
    std::optional<std::string> error_;
    Signal<> changed_;
    Lifetime life_;
};

} // namespace ovra
