#pragma once

#include "ui/views/Forward.h"

#include <string>

namespace ovra {

// Hosts a view in a tree of its own above what lies beneath: only the colour scheme and the
// window's liveness come in from outside, so redraws of the host's owner leave the hosted tree
// alone. The hosted content is replaced when `id` changes; until then it updates by itself.
View FrontHost(std::string id, View content);

} // namespace ovra
