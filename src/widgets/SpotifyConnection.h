#pragma once

#include "platform/Signal.h"
#include "ui/views/Forward.h"

#include <functional>
#include <optional>
#include <string>

namespace ovra {

// The Spotify account as the widgets' settings see it, without depending on the music folder that
// owns it: its state, connecting and disconnecting, and its logo. The entry point installs the
// shared one; tests install their own. An empty connection shows no Spotify row.
struct SpotifyConnection {
    struct State {
        bool signedIn = false;
        std::optional<std::string> name;
        bool signingIn = false;
        std::optional<std::string> error;
    };

    std::function<State()> state;
    std::function<void()> signIn;
    std::function<void()> signOut;
    std::function<Subscription(std::function<void()>)> observe;
    std::function<View(double size)> logo;

    explicit operator bool() const { return bool(state); }

    static SpotifyConnection& shared();
};

} // namespace ovra
