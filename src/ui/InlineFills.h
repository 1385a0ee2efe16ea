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
// Runs every task at once and waits for them all: the first on the calling thread, each other on
// a pool thread of its own (on the calling thread as well when the pool has none free), so a
// caller that would only wait does a share. The first exception thrown is rethrown once all have
// ended. The tasks must not wait for the main thread.
void runAtOnce(std::span<const std::function<void()>> tasks);

} // namespace ovra
