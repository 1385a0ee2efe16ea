#pragma once

#include <functional>
#include <span>

namespace ovra {

// Runs `draw` on one of Qt's pool threads and waits for it. From any other thread Qt's raster
// engine shares each fill or transformed picture of more than ~96 spans out over that pool, waking
// its threads and waiting for them, several times per shape; on a pool thread it fills in line.
// For drawing of many small shapes and pictures, where waking threads costs more than it saves.
// `draw` must not wait for the main thread.
void withFillsInLine(const std::function<void()>& draw);
// Runs every task at once, each on a pool thread of its own, and waits for them all. A task the
// pool has no thread free for runs on the calling thread. The first exception thrown is rethrown
// once all have ended. The tasks must not wait for the main thread.
void withFillsInLine(std::span<const std::function<void()>> tasks);

} // namespace ovra
