#pragma once

#include "widgets/SpotifyConnection.h"

#include <functional>

namespace ovra {

class SpotifyAccount;

// The widgets' view of an account (its state, sign-in and sign-out, the logo), found through
// `account` each time, so the shared one is made only once a view asks.
SpotifyConnection connectionOf(std::function<SpotifyAccount&()> account);

} // namespace ovra
