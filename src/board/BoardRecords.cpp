/*
 * Builds checklist items and ids, converts between time points and milliseconds, and merges two
 * copies of a board. Stored::merged runs the list merge over tasks, notes and labels; that merge
 * picks whole records by updatedAt and returns both the joined list and what the remote side
 * needs. The three-way note merge is separate: it works field by field against a common base and
 * leaves the cases it declines to the list merge. The merges take their inputs as const and return
 * copies.
 */
#include "board/BoardRecords.h"

#include "board/BoardText.h"

#include <sys/random.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string_view>
#include <unordered_map>

namespace ovra {

// The id is part of ==, so two items made here from the same text are not equal.
BoardRecords::ChecklistItem::ChecklistItem(std::string text, bool done)
    : id(newId()), text(std::move(text)), done(done)
{
}

BoardRecords::ChecklistItem::ChecklistItem(std::string id, std::string text, bool done)
    : id(std::move(id)), text(std::move(text)), done(done)
{
}

// Colour, labels, pin and ticked items don't count: a pinned note whose only item is ticked but
// blank is still empty.
bool BoardRecords::Note::isEmpty() const
{
    if (!text::isBlank(title) || !text::isBlank(body))
        return false;
    if (items)
        for (const auto& item : *items)
            if (!text::isBlank(item.text))
                return false;
    return true;
}

std::string BoardRecords::newId()
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from where it got to.
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += size_t(n);
        else if (errno != EINTR)
            break;
    }
    if (got < sizeof bytes) {
        std::random_device device;
        for (auto& b : bytes)
            b = (unsigned char)device();
    }
    // Sets the UUID's version digit to 4 and its variant bits to 10: a byte 6 of 0xAB becomes
    // 0x4B, and a byte 8 of 0xFF becomes 0xBF.
    bytes[6] = (unsigned char)((bytes[6] & 0x0F) | 0x40);
    bytes[8] = (unsigned char)((bytes[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return out;
}

double BoardRecords::milliseconds(Date date)
{
    // Present-day counts of about 1.7e18 ns exceed a double's 53 bits, where neighbouring values
    // lie 256 apart, so a round trip through date can shift a time by a fraction of a microsecond.
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count()) / 1e6;
}

BoardRecords::Date BoardRecords::date(double milliseconds)
{
    double ns = std::round(milliseconds * 1e6);
    // Casting a double outside the range of long long is undefined. The bound stays just inside
    // its limit of about 9.22e18, so 1e30 ms ends up as 9.2e18 ns.
    ns = std::clamp(ns, -9.2e18, 9.2e18);
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds((long long)ns)));
}

namespace {

// The maps hold views of the ids and pointers to the records, so both lists must stay unchanged
// until the copies are made. The deleted flag is not looked at: a deleted record wins or loses by
// its time like the others.
template <class T>
BoardRecords::MergedList<T> mergeLists(const std::vector<T>& local, const std::vector<T>& remote)
{
    using Map = std::unordered_map<std::string_view, const T*>;
    auto index = [](const std::vector<T>& list) {
        Map map;
        map.reserve(list.size());
        for (const T& record : list) {
            auto [it, inserted] = map.try_emplace(record.id, &record);
            // For an id repeated within one list the later copy counts, and the first one on a
            // tie.
            if (!inserted && it->second->updatedAt < record.updatedAt)
                it->second = &record;
        }
        return map;
    };
    Map merged = index(local);
    const Map remoteMap = index(remote);
    for (const auto& [id, record] : remoteMap) {
        auto it = merged.find(id);
        // An id missing locally counts as time -1, so a remote record with the default time 0 is
        // still taken.
        double t = it == merged.end() ? -1 : it->second->updatedAt;
        if (t < record->updatedAt)
            merged[id] = record;
    }

    auto byTime = [](const T* a, const T* b) {
        if (a->updatedAt != b->updatedAt)
            return a->updatedAt < b->updatedAt;
        // Map iteration order is unspecified; the id breaks ties so that the output order is
        // repeatable.
        return a->id < b->id;
    };

    BoardRecords::MergedList<T> out;
    std::vector<const T*> up;
    for (const auto& [id, record] : merged) {
        auto it = remoteMap.find(id);
        double u = it == remoteMap.end() ? -1 : it->second->updatedAt;
        // Local 5 against remote 3 goes up; 5 against 5 does not, nor does a record just taken
        // from the remote side.
        if (u < record->updatedAt)
            up.push_back(record);
    }
    std::sort(up.begin(), up.end(), byTime);
    out.up.reserve(up.size());
    for (const T* record : up)
        out.up.push_back(*record);

    // The local order first (each id at its first position), then what is new to the local side.
    out.all.reserve(merged.size());
    for (const T& record : local) {
        auto it = merged.find(record.id);
        if (it == merged.end())
            continue;
        out.all.push_back(*it->second);
        // Erasing makes a repeated local id appear once, and leaves only the remote side's new
        // records in the map for the loop below.
        merged.erase(it);
    }
    std::vector<const T*> added;
    added.reserve(merged.size());
    for (const auto& [id, record] : merged)
        added.push_back(record);
    std::sort(added.begin(), added.end(), byTime);
    for (const T* record : added)
        out.all.push_back(*record);
    return out;
}

} // namespace

BoardRecords::MergedList<BoardRecords::Todo> BoardRecords::merged(const std::vector<Todo>& local,
                                                                  const std::vector<Todo>& remote)
{
    return mergeLists(local, remote);
}

BoardRecords::MergedList<BoardRecords::Note> BoardRecords::merged(const std::vector<Note>& local,
                                                                  const std::vector<Note>& remote)
{
    return mergeLists(local, remote);
}

BoardRecords::MergedList<BoardRecords::Tag> BoardRecords::merged(const std::vector<Tag>& local,
                                                                 const std::vector<Tag>& remote)
{
    return mergeLists(local, remote);
}

namespace {

// Equal but for when they were saved.
bool sameContent(BoardRecords::Note a, const BoardRecords::Note& b)
{
    a.updatedAt = b.updatedAt;
    return a == b;
}

} // namespace

std::optional<BoardRecords::Note> BoardRecords::merged(const Note& base, const Note& local, const Note& remote)
{
    if (base.deleted || local.deleted || remote.deleted || local.id != remote.id)
        return std::nullopt;
    if (sameContent(local, base) || sameContent(remote, base) || sameContent(local, remote))
        return std::nullopt;
    bool remoteLater = remote.updatedAt > local.updatedAt;
    // Starting from the later copy settles fields changed on both sides, and also supplies those
    // not passed to `field`, such as createdAt.
    Note out = remoteLater ? remote : local;
    auto field = [&]<class F>(F Note::*member) {
        bool localChanged = local.*member != base.*member;
        bool remoteChanged = remote.*member != base.*member;
        // With base title "A", local "B" and remote "A", only the local side changed, so "B" is
        // taken even if the remote copy is later. Items and labels are compared and taken as whole
        // lists.
        if (localChanged != remoteChanged)
            out.*member = localChanged ? local.*member : remote.*member;
    };
    field(&Note::title);
    field(&Note::body);
    field(&Note::items);
    field(&Note::color);
    field(&Note::pinned);
    field(&Note::archived);
    field(&Note::order);
    field(&Note::labels);
    // Later than both, so that each side's record merge takes it.
    out.updatedAt = std::max(local.updatedAt, remote.updatedAt) + 1;
    return out;
}

BoardRecords::Stored::Merged BoardRecords::Stored::merged(const Stored& remote) const
{
    Merged out;
    // The qualifier is needed: a plain `merged` would find this member function and hide the list
    // overloads.
    auto tasks = BoardRecords::merged(this->tasks, remote.tasks);
    auto notes = BoardRecords::merged(this->notes, remote.notes);
    auto labels = BoardRecords::merged(this->labels, remote.labels);
    out.all = {std::move(tasks.all), std::move(notes.all), std::move(labels.all)};
    out.up = {std::move(tasks.up), std::move(notes.up), std::move(labels.up)};
    return out;
}

} // namespace ovra
