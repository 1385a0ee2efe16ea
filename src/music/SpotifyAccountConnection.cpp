#include "music/SpotifyAccountConnection.h"

#include "music/SpotifyAccount.h"
#include "music/SpotifyLogo.h"
#include "ui/views/View.h"

namespace ovra {

SpotifyConnection connectionOf(std::function<SpotifyAccount&()> account)
{
    SpotifyConnection connection;
    connection.state = [account] {
        SpotifyAccount& a = account();
        return SpotifyConnection::State{a.signedIn(), a.name(), a.signingIn(), a.error()};
    };
    connection.signIn = [account] { account().signIn(); };
    connection.signOut = [account] { account().signOut(); };
    connection.observe = [account](std::function<void()> changed) { return account().observe(std::move(changed)); };
    connection.logo = [](double size) { return SpotifyLogo(size); };
    return connection;
}

} // namespace ovra
