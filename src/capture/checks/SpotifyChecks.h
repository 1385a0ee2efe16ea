#pragma once

#include "capture/checks/CheckRow.h"

namespace ovra {

// How the Spotify widget picks its layout from the style, the box it is given and typing.
namespace SpotifyChecks {

CheckRows layout();

} // namespace SpotifyChecks

} // namespace ovra
