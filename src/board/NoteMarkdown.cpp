#include "board/NoteMarkdown.h"

#include "board/BoardText.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace ovra::NoteMarkdown {

namespace {

using Chars = std::vector<std::string_view>;

bool is(std::string_view c, char ascii) { return c.size() == 1 && c[0] == ascii; }

bool escapable(std::string_view c)
{
    if (c.size() != 1)
        return false;
    switch (c[0]) {
    case '\\': case '*': case '~': case '[': case ']': case '<': case '#': case '-': case '.': case '(': case ')':
        return true;
    default:
        return false;
    }
}

bool space(std::string_view c) { return text::isWhiteSpace(c); }

bool has(const Chars& c, std::string_view mark, size_t p)
{
    if (p + mark.size() > c.size())
        return false;
    for (size_t k = 0; k < mark.size(); ++k)
        if (!is(c[p + k], mark[k]))
            return false;
    return true;
}

bool closes(const Chars& c, std::string_view mark, size_t p)
{
    size_t q = p;
    while (q < c.size()) {
        if (is(c[q], '\\')) {
            q += 2;
            continue;
        }
        if (q > p && has(c, mark, q) && !space(c[q - 1]))
            return true;
        ++q;
    }
    return false;
}

std::string join(const Chars& c, size_t from, size_t to)
{
    std::string out;
    for (size_t k = from; k < to; ++k)
        out.append(c[k]);
    return out;
}

struct Link {
    Chars text;
    std::string target;
    size_t after;
};

std::optional<Link> linkAt(const Chars& c, size_t i)
{
    size_t j = i + 1;
    int depth = 1;
    bool found = false;
    while (j < c.size()) {
        if (is(c[j], '\\')) {
            j += 2;
            continue;
        }
        if (is(c[j], '[')) {
            ++depth;
        } else if (is(c[j], ']')) {
            if (depth == 1) {
                found = true;
                break;
            }
            --depth;
        }
        ++j;
    }
    if (!found || j + 2 >= c.size() || !is(c[j + 1], '('))
        return std::nullopt;
    size_t k = j + 2;
    while (k < c.size() && !is(c[k], ')')) {
        if (space(c[k]))
            return std::nullopt;
        ++k;
    }
    if (k >= c.size())
        return std::nullopt;
    Link link{Chars(c.begin() + long(i) + 1, c.begin() + long(j)), join(c, j + 2, k), k + 1};
    if (link.text.empty() || link.target.empty())
        return std::nullopt;
    return link;
}

struct Marker {
    std::string_view mark;
    int flag;
};
constexpr Marker markers[] = {{"**", Style::bold}, {"~~", Style::strikethrough}, {"*", Style::italic}};

std::vector<Run> inlineRuns(const Chars& c, Style start, const std::optional<std::string>& link)
{
    std::vector<Run> runs;
    std::string pending;
    Style style = start;
    auto flush = [&] {
        if (!pending.empty()) {
            runs.push_back(Run{std::move(pending), style, link});
            pending.clear();
        }
    };
    size_t i = 0;
    while (i < c.size()) {
        if (is(c[i], '\\') && i + 1 < c.size() && escapable(c[i + 1])) {
            pending.append(c[i + 1]);
            i += 2;
            continue;
        }
        if (has(c, "<u>", i) && !style.has(Style::underline) && closes(c, "</u>", i + 3)) {
            flush();
            style.rawValue |= Style::underline;
            i += 3;
            continue;
        }
        if (has(c, "</u>", i) && style.has(Style::underline)) {
            flush();
            style.rawValue &= ~Style::underline;
            i += 4;
            continue;
        }
        bool marked = false;
        for (const auto& m : markers) {
            if (!has(c, m.mark, i))
                continue;
            size_t after = i + m.mark.size();
            if (!style.has(m.flag)) {
                if (after < c.size() && !space(c[after]) && closes(c, m.mark, after)) {
                    flush();
                    style.rawValue |= m.flag;
                    i = after;
                    marked = true;
                    break;
                }
            } else if (i > 0 && !space(c[i - 1])) {
                flush();
                style.rawValue &= ~m.flag;
                i = after;
                marked = true;
                break;
            }
        }
        if (marked)
            continue;
        if (!link && is(c[i], '[')) {
            if (auto found = linkAt(c, i)) {
                flush();
                auto inner = inlineRuns(found->text, style, found->target);
                runs.insert(runs.end(), inner.begin(), inner.end());
                i = found->after;
                continue;
            }
        }
        if (!link && (has(c, "http://", i) || has(c, "https://", i)) && (i == 0 || !text::isLetterOrNumber(c[i - 1]))) {
            size_t end = i;
            while (end < c.size() && !space(c[end]) && !is(c[end], '<') && !is(c[end], ')') && !is(c[end], ']'))
                ++end;
            while (end > i && c[end - 1].size() == 1 && std::string_view(".,;:!?").find(c[end - 1][0]) != std::string_view::npos)
                --end;
            if (end - i > 10) {
                flush();
                std::string address = join(c, i, end);
                runs.push_back(Run{address, style, address});
                i = end;
                continue;
            }
        }
        pending.append(c[i]);
        ++i;
    }
    flush();
    return runs;
}

// A line's kind and where the rest of it starts (in characters).
std::pair<Kind, size_t> lineKind(const Chars& c)
{
    if (has(c, "## ", 0))
        return {Kind::H2, 3};
    if (has(c, "# ", 0))
        return {Kind::H1, 2};
    if (has(c, "- ", 0))
        return {Kind::Bullet, 2};
    size_t digits = 0;
    while (digits < c.size() && c[digits].size() == 1 && c[digits][0] >= '0' && c[digits][0] <= '9')
        ++digits;
    if (digits >= 1 && digits <= 4 && has(c, ". ", digits))
        return {Kind::Number, digits + 2};
    return {Kind::Text, 0};
}

std::string escaped(std::string_view s)
{
    Chars c = text::characters(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t k = 0; k < c.size(); ++k) {
        bool hasNext = k + 1 < c.size();
        if (is(c[k], '\\')) {
            if (!hasNext || escapable(c[k + 1]))
                out += '\\';
        } else if (is(c[k], '*') || is(c[k], '~')) {
            if (!(k > 0 && hasNext && space(c[k - 1]) && space(c[k + 1])))
                out += '\\';
        } else if (is(c[k], '[') || is(c[k], ']')) {
            out += '\\';
        } else if (is(c[k], '<')) {
            if (hasNext && (is(c[k + 1], 'u') || is(c[k + 1], '/')))
                out += '\\';
        }
        out.append(c[k]);
    }
    return out;
}

std::string written(const Run& run)
{
    Chars c = text::characters(run.text);
    size_t begin = 0;
    while (begin < c.size() && space(c[begin]))
        ++begin;
    size_t end = c.size();
    while (end > begin && space(c[end - 1]))
        --end;
    if (begin == end)
        return escaped(run.text);
    std::string core = join(c, begin, end);
    if (run.link && *run.link == core && run.style.rawValue == 0)
        return run.text;
    std::string w = escaped(core);
    if (run.style.has(Style::underline))
        w = "<u>" + w + "</u>";
    if (run.style.has(Style::strikethrough))
        w = "~~" + w + "~~";
    if (run.style.has(Style::italic))
        w = "*" + w + "*";
    if (run.style.has(Style::bold))
        w = "**" + w + "**";
    if (run.link)
        w = "[" + w + "](" + *run.link + ")";
    return join(c, 0, begin) + w + join(c, end, c.size());
}

std::string guarded(const std::string& line)
{
    Chars c = text::characters(line);
    if (lineKind(c).first == Kind::Text)
        return line;
    if (!line.empty() && (line[0] == '#' || line[0] == '-'))
        return "\\" + line;
    size_t digits = line.find_first_not_of("0123456789");
    return line.substr(0, digits) + "\\" + line.substr(digits);
}

} // namespace

std::string_view rawValue(Kind kind)
{
    switch (kind) {
    case Kind::Text: return "text";
    case Kind::H1: return "h1";
    case Kind::H2: return "h2";
    case Kind::Bullet: return "bullet";
    case Kind::Number: return "number";
    }
    return "text";
}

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

std::vector<Block> parse(std::string_view body)
{
    std::vector<Block> blocks;
    size_t start = 0;
    for (;;) {
        size_t end = body.find('\n', start);
        std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        Chars c = text::characters(line);
        auto [kind, rest] = lineKind(c);
        Chars restChars(c.begin() + long(rest), c.end());
        blocks.push_back(Block{kind, merged(inlineRuns(restChars, Style{}, std::nullopt))});
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return blocks;
}

std::string serialize(const std::vector<Block>& blocks)
{
    std::string out;
    int counter = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Block& block = blocks[b];
        counter = block.kind == Kind::Number ? counter + 1 : 0;
        std::string body;
        for (const auto& run : merged(block.runs))
            body += written(run);
        if (b > 0)
            out += '\n';
        switch (block.kind) {
        case Kind::H1: out += "# " + body; break;
        case Kind::H2: out += "## " + body; break;
        case Kind::Bullet: out += "- " + body; break;
        case Kind::Number: out += std::to_string(counter) + ". " + body; break;
        case Kind::Text: out += guarded(body); break;
        }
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
        counter = block.kind == Kind::Number ? counter + 1 : 0;
        int chars = int(text::characterCount(block.text()));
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
