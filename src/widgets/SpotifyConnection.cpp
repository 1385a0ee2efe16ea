/*
 * Holds the one process-wide connection, created empty on first use.
 */
#include "widgets/SpotifyConnection.h"

namespace ovra {

SpotifyConnection& SpotifyConnection::shared()
{
    static SpotifyConnection connection;
    return connection;
}

} // namespace ovra
