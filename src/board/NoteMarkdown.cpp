/*
 * Turns the blocks that parse makes of a note body into plain words and into groups for a card,
 * and maps block kinds to their names. Both results are remembered by body in caches that a mutex
 * guards, since the same bodies are asked for again and again. The work itself is done outside the
 * lock, and callers get copies, so they can change them freely.
 */
#include "board/NoteMarkdown.h"

#include "board/BoardText.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace ovra::NoteMarkdown {

std::string_view rawValue(Kind kind)
{
    switch (kind) {
    case Kind::Text: return "text";
    case Kind::H1: return "h1";
    case Kind::H2: return "h2";
    case Kind::Bullet: return "bullet";
    case Kind::Number: return "number";
    }
    // Reached only for a value outside the enumerators, which is then treated as text.
    return "text";
}

// Searches through rawValue, so both directions share one table of names. A new kind has to be
// added to this list as well.
std::optional<Kind> kindFromRaw(std::string_view raw)
{
    for (Kind k : {Kind::Text, Kind::H1, Kind::H2, Kind::Bullet, Kind::Number})
        if (rawValue(k) == raw)
            return k;
    return std::nullopt;
}

std::string Block::text() const
{
    std::string out;
    for (const auto& run : runs)
        out += run.text;
    return out;
}

// Drops empty runs and joins neighbours with the same style and link. An empty run does not keep
// its neighbours apart: bold "a", plain "" and bold "b" become one bold "ab".
std::vector<Run> merged(const std::vector<Run>& runs)
{
    std::vector<Run> out;
    for (const auto& run : runs) {
        if (run.text.empty())
            continue;
        if (!out.empty() && out.back().style == run.style && out.back().link == run.link)
            out.back().text += run.text;
        else
            out.push_back(run);
    }
    return out;
}

namespace {

std::string computePlain(std::string_view body)
{
    std::string out;
    bool first = true;
    for (const auto& block : parse(body)) {
        if (!first)
            out += '\n';
        first = false;
        out += block.text();
    }
    return out;
}

// The search runs over the words of every note at each keystroke: remembered per body.
struct PlainCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> entries;
    // Keys in the order they were added. Each key in entries stands here once, which lets the
    // oldest be evicted.
    std::deque<std::string> order;
};

} // namespace

std::string plain(std::string_view body)
{
    static PlainCache cache;
    std::string key(body);
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.entries.find(key);
        if (it != cache.entries.end())
            return it->second;
    }
    // Parsed without the lock so that other threads are not held up. Two threads may compute the
    // same body; emplace then fails for the second, and its key is not queued twice.
    std::string words = computePlain(body);
    std::lock_guard lock(cache.mutex);
    if (cache.entries.emplace(key, words).second) {
        cache.order.push_back(std::move(key));
        while (cache.order.size() > 600) {
            cache.entries.erase(cache.order.front());
            cache.order.pop_front();
        }
    }
    return words;
}

namespace {

struct Box {
    std::vector<CardGroup> groups;
};

struct Cache {
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Box>> entries;
    std::deque<std::string> order;
};

Cache& cache()
{
    static Cache shared;
    return shared;
}

constexpr size_t cacheLimit = 600;

// Fills a card until the budget is used up. Blank blocks at both ends are left out, while those in
// between stay and cost one. A bullet or number gets a group of its own, and neighbouring blocks
// of other kinds share one without a marker. Each group notes the budget left when it was started.
std::vector<CardGroup> computeGroups(std::string_view body, int budget)
{
    auto blocks = parse(body);
    auto blank = [](const Block& b) { return text::isBlank(b.text()); };
    while (!blocks.empty() && blank(blocks.back()))
        blocks.pop_back();
    size_t first = 0;
    while (first < blocks.size() && blank(blocks[first]))
        ++first;
    std::vector<CardGroup> groups;
    int left = budget;
    int counter = 0;
    for (size_t k = first; k < blocks.size() && left >= 1; ++k) {
        const Block& block = blocks[k];
        // Any other kind resets the count, so two numbers, a text and a number are marked 1., 2.
        // and 1.
        counter = block.kind == Kind::Number ? counter + 1 : 0;
        int chars = int(text::characterCount(block.text()));
        // One unit per started 32 characters, at least one: 32 cost 1 and 33 cost 2. With budget
        // 3, a block of 40 characters costs 2 and leaves 1, so one more block goes in whole,
        // whatever its length.
        int cost = std::max(1, (chars + 31) / 32);
        if (block.kind == Kind::Bullet) {
            groups.push_back(CardGroup{"•", {block}, left});
        } else if (block.kind == Kind::Number) {
            groups.push_back(CardGroup{std::to_string(counter) + ".", {block}, left});
        } else if (!groups.empty() && !groups.back().marker) {
            groups.back().blocks.push_back(block);
        } else {
            groups.push_back(CardGroup{std::nullopt, {block}, left});
        }
        left -= cost;
    }
    return groups;
}

} // namespace

std::vector<CardGroup> cardGroups(std::string_view body, int budget)
{
    // The budget is part of the key because it changes the groups. It holds no "|", so the first
    // one ends it and different pairs cannot share a key.
    std::string key = std::to_string(budget) + "|" + std::string(body);
    Cache& shared = cache();
    {
        std::lock_guard lock(shared.mutex);
        auto it = shared.entries.find(key);
        if (it != shared.entries.end())
            return it->second->groups;
    }
    auto box = std::make_shared<Box>(Box{computeGroups(body, budget)});
    std::lock_guard lock(shared.mutex);
    if (shared.entries.emplace(key, box).second) {
        shared.order.push_back(key);
        // Drops the entry added longest ago, however often it was read since.
        while (shared.order.size() > cacheLimit) {
            shared.entries.erase(shared.order.front());
            shared.order.pop_front();
        }
    }
    return box->groups;
}

bool isOpenable(std::string_view target)
{
    std::string t = text::lower(text::trim(target));
    for (std::string_view scheme : {"http://", "https://", "mailto:"})
        if (t.size() > scheme.size() && t.compare(0, scheme.size(), scheme) == 0)
            return true;
    return false;
}

} // namespace ovra::NoteMarkdown
