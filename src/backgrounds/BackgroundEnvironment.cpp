/*
 * Defines the two environment keys whose default, nullopt, stands for an absent value.
 */
#include "backgrounds/BackgroundEnvironment.h"

namespace ovra {

const EnvironmentKey<std::optional<BackgroundClock>> backgroundClock{"backgroundClock", std::nullopt};
const EnvironmentKey<std::optional<std::string>> shaderKnobsKey{"shaderKnobsKey", std::nullopt};

} // namespace ovra
