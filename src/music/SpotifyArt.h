#pragma once

#include "platform/CostCache.h"
#include "platform/HttpRequestHandle.h"
#include "ui/views/Forward.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

class HttpClient;
class Image;

// Cover pictures of Spotify items: fetched over https only, decoded and shrunk to 640 pixels on the
// worker pool, kept in one cost-limited cache for the process. Failures aren't kept, so a later
// view tries again. Main loop.
namespace SpotifyArtCache {

constexpr std::size_t maxBodyBytes = std::size_t(10) << 20;
constexpr int largestSide = 4096;  // a picture declaring more is refused
constexpr int side = 640;           // the longest side kept
constexpr std::size_t megabytes = 48;

CostCache<Image>& cache();
// The client art is fetched with when a view names none.
HttpClient& http();
// Fetches, decodes and keeps the picture; `done` runs on the main loop with it, or with null when
// the URL isn't https, the fetch fails or the bytes aren't a picture. A cached URL answers without
// a request. Dropping the handle cancels the fetch; `done` still runs once.
HttpRequestHandle load(const std::string& url, HttpClient& client,
                       std::function<void(std::shared_ptr<const Image>)> done);

} // namespace SpotifyArtCache

// A square cover tile of `size` points with `corner` rounding: the picture behind `url`, fitted,
// or a note symbol until it is there (and when there is none).
View SpotifyArt(std::optional<std::string> url, double size, double corner, HttpClient* client = nullptr);

// For a view's body: the cached picture of `url`, else null while a load (kept in the view's state,
// cancelled when the URL changes or the view goes) fetches it and then rebuilds the view.
std::shared_ptr<const Image> spotifyArtImage(Scope& scope, const std::optional<std::string>& url, HttpClient* client);

} // namespace ovra
