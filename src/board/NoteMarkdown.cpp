#include "board/NoteMarkdown.h"

#include "board/BoardText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace ovra::NoteMarkdown {

namespace {

using Chars = std::vector<std::string_view>;

constexpr int bold = Style::bold, italic = Style::italic, underline = Style::underline, strike = Style::strikethrough;

bool is(std::string_view c, char ascii) { return c.size() == 1 && c[0] == ascii; }

bool escapable(std::string_view c)
{
    if (c.size() != 1)
        return false;
    switch (c[0]) {
    case '\\': case '*': case '~': case '[': case ']': case '<': case '#': case '-': case '.': case '(': case ')': case ':':
        return true;
    default:
        return false;
    }
}

bool space(std::string_view c) { return text::isWhiteSpace(c); }

// A character that starts with a combining mark has no base: a mark written before it would take it.
bool baseless(std::string_view c)
{
    if (c.empty())
        return false;
    UChar32 first;
    int32_t i = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(c.data()), i, int32_t(c.size()), first);
    if (first < 0)
        return false;
    int kind = u_getIntPropertyValue(first, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_SPACING_MARK || kind == U_GCB_ZWJ;
}

bool has(const Chars& c, std::string_view mark, size_t p)
{
    if (p + mark.size() > c.size())
        return false;
    for (size_t k = 0; k < mark.size(); ++k)
        if (!is(c[p + k], mark[k]))
            return false;
    return true;
}

size_t runEnd(const Chars& c, size_t i, char mark)
{
    size_t j = i;
    while (j < c.size() && is(c[j], mark))
        ++j;
    return j;
}

// What lies ahead of each position of a line: the closing marks and brackets a scan from there
// finds. A scan steps over escapes (a backslash and the character after it) and over whole runs of
// marks, so two scans that meet go on alike; each table is filled once, from the end, on first use.
class Ahead {
public:
    explicit Ahead(const Chars& c) : c_(c) {}

    // A later run of at least `length` marks that can close (it follows a character other than
    // white space), from p on.
    bool closer(size_t p, char mark, size_t length)
    {
        std::vector<uint32_t>& longest = mark == '*' ? stars_ : tildes_;
        if (longest.empty()) {
            longest.assign(c_.size() + 2, 0);
            size_t end = c_.size(); // of the run of marks at q
            for (size_t q = c_.size(); q-- > 0;) {
                if (!is(c_[q], mark))
                    end = q;
                if (is(c_[q], '\\')) {
                    longest[q] = longest[q + 2];
                } else if (is(c_[q], mark)) {
                    uint32_t here = q > 0 && !space(c_[q - 1]) ? uint32_t(end - q) : 0;
                    longest[q] = std::max(here, longest[end]);
                } else {
                    longest[q] = longest[q + 1];
                }
            }
        }
        return p < c_.size() && longest[p] >= length;
    }

    // A "</u>" after p that follows a character other than white space.
    bool underlineCloses(size_t p)
    {
        if (underline_.empty()) {
            underline_.assign(c_.size() + 2, false);
            for (size_t q = c_.size(); q-- > 0;) {
                if (is(c_[q], '\\'))
                    underline_[q] = underline_[q + 2];
                else
                    underline_[q] = (q > 0 && has(c_, "</u>", q) && !space(c_[q - 1])) || underline_[q + 1];
            }
        }
        if (p >= c_.size())
            return false;
        return is(c_[p], '\\') ? underline_[p + 2] : underline_[p + 1];
    }

    // The "]" that closes a "[" just before p (nested brackets pair up), if any.
    std::optional<size_t> bracketClose(size_t p)
    {
        if (brackets_.empty()) {
            brackets_.assign(c_.size() + 2, none);
            for (size_t q = c_.size(); q-- > 0;) {
                if (is(c_[q], '\\')) {
                    brackets_[q] = brackets_[q + 2];
                } else if (is(c_[q], ']')) {
                    brackets_[q] = uint32_t(q);
                } else if (is(c_[q], '[')) {
                    uint32_t inner = brackets_[q + 1];
                    brackets_[q] = inner == none ? none : brackets_[inner + 1];
                } else {
                    brackets_[q] = brackets_[q + 1];
                }
            }
        }
        if (p >= c_.size() || brackets_[p] == none)
            return std::nullopt;
        return brackets_[p];
    }

    // The byte, counted from the start of character p, of the ")" that ends a link target starting
    // at p (parentheses inside pair up); none when white space or the line's end comes first. Read on
    // code points, so a combining mark after a parenthesis doesn't hide it.
    std::optional<size_t> targetClose(size_t p)
    {
        if (c_.empty() || p >= c_.size())
            return std::nullopt;
        const char* base = c_.front().data();
        size_t bytes = size_t(c_.back().data() + c_.back().size() - base);
        if (targets_.empty()) {
            targets_.assign(bytes + 1, none);
            auto step = [&](size_t b) {
                int32_t at = int32_t(b);
                UChar32 cp;
                U8_NEXT(reinterpret_cast<const uint8_t*>(base), at, int32_t(bytes), cp);
                return std::pair{size_t(at), cp};
            };
            for (size_t b = bytes; b-- > 0;) {
                auto [next, cp] = step(b);
                if (cp >= 0 && (u_isUWhiteSpace(cp) || text::isSpaceOrNewline(char32_t(cp)))) {
                    targets_[b] = none;
                } else if (cp == ')') {
                    targets_[b] = uint32_t(b);
                } else if (cp == '(') {
                    uint32_t inner = targets_[next];
                    targets_[b] = inner == none ? none : targets_[step(inner).first];
                } else {
                    targets_[b] = targets_[next];
                }
            }
        }
        size_t from = size_t(c_[p].data() - base);
        if (targets_[from] == none)
            return std::nullopt;
        return targets_[from] - from;
    }

private:
    // Positions are kept in 32 bits: the tables of a long line stay small.
    static constexpr uint32_t none = uint32_t(-1);
    const Chars& c_;
    std::vector<uint32_t> stars_, tildes_, brackets_, targets_;
    std::vector<bool> underline_;
};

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

// "[text](target)": the target ends at the ")" that balances its parentheses.
std::optional<Link> linkAt(const Chars& c, size_t i, Ahead& ahead)
{
    std::optional<size_t> bracket = ahead.bracketClose(i + 1);
    if (!bracket)
        return std::nullopt;
    size_t j = *bracket;
    if (j + 2 >= c.size() || !is(c[j + 1], '('))
        return std::nullopt;
    std::optional<size_t> close = ahead.targetClose(j + 2);
    if (!close)
        return std::nullopt;
    const char* end = c[j + 2].data() + *close;
    auto at = std::lower_bound(c.begin() + long(j) + 2, c.end(), end,
                               [](std::string_view ch, const char* p) { return ch.data() < p; });
    if (at == c.end() || at->data() != end || !is(*at, ')'))
        return std::nullopt;
    size_t k = size_t(at - c.begin());
    Link link{Chars(c.begin() + long(i) + 1, c.begin() + long(j)), join(c, j + 2, k), k + 1};
    if (link.text.empty() || link.target.empty())
        return std::nullopt;
    return link;
}

// Where a bare address starting at i ends, or i when none starts there.
size_t addressEnd(const Chars& c, size_t i)
{
    if (!(has(c, "http://", i) || has(c, "https://", i)) || (i > 0 && text::isLetterOrNumber(c[i - 1])))
        return i;
    size_t end = i;
    while (end < c.size() && !space(c[end]) && !is(c[end], '<') && !is(c[end], ')') && !is(c[end], ']'))
        ++end;
    while (end > i && c[end - 1].size() == 1 && std::string_view(".,;:!?").find(c[end - 1][0]) != std::string_view::npos)
        --end;
    return end - i > 10 ? end : i;
}

// Where a bare address starting at any character of one line would end, found in one pass each
// way: the first white space, "<", ")" or "]" at or after each character, and where the stretch
// of trailing punctuation before each position starts.
class AddressEnds {
public:
    explicit AddressEnds(const Chars& c) : c_(c), stop_(c.size() + 1, c.size()), kept_(c.size() + 1, 0)
    {
        for (size_t k = c.size(); k-- > 0;)
            stop_[k] = space(c[k]) || is(c[k], '<') || is(c[k], ')') || is(c[k], ']') ? k : stop_[k + 1];
        for (size_t k = 1; k <= c.size(); ++k)
            kept_[k] = c[k - 1].size() == 1 && std::string_view(".,;:!?").find(c[k - 1][0]) != std::string_view::npos
                           ? kept_[k - 1]
                           : k;
    }
    // As `addressEnd(c, i)`.
    size_t at(size_t i) const
    {
        if (!(has(c_, "http://", i) || has(c_, "https://", i)) || (i > 0 && text::isLetterOrNumber(c_[i - 1])))
            return i;
        size_t end = std::max(i, kept_[stop_[i]]);
        return end - i > 10 ? end : i;
    }

private:
    const Chars& c_;
    std::vector<size_t> stop_, kept_;
};

int starLength(int flag) { return flag == bold ? 2 : 1; }

// The reading of a run of "*": which open styles it closes (from the innermost) and which it opens.
struct StarReading {
    int closes = 0;  // how many of the innermost open star styles
    std::vector<int> opens;
    size_t literal = 0;
};

// Marks are written where the style changes, innermost closed first and outermost opened first, so
// a run between two characters reads one way only: close the innermost open styles, then open
// others (a style closed only to close one outside it opens again). Runs other writers made
// ("**a****b**") are read by closing what fits and opening with the rest.
StarReading readStars(Ahead& ahead, size_t end, size_t k, bool canClose, bool canOpen, const std::vector<int>& open)
{
    auto isOpen = [&](const std::vector<int>& o, int f) { return std::find(o.begin(), o.end(), f) != o.end(); };
    auto opensFit = [&](const std::vector<int>& o) {
        for (int f : o)
            if (!ahead.closer(end, '*', size_t(starLength(f))))
                return false;
        return true;
    };
    for (int shut = 0; shut <= std::min<int>(2, int(open.size())); ++shut) {
        if (shut > 0 && !canClose)
            break;
        size_t used = 0;
        std::vector<int> left(open.begin(), open.end() - shut);
        for (int s = 0; s < shut; ++s)
            used += size_t(starLength(open[open.size() - 1 - size_t(s)]));
        int lowest = shut > 0 ? open[open.size() - size_t(shut)] : 0;
        static const std::vector<std::vector<int>> choices = {{}, {italic}, {bold}, {bold, italic}};
        for (const auto& choice : choices) {
            if (shut == 0 && choice.empty())
                continue;
            if (!choice.empty() && !canOpen)
                continue;
            size_t length = used;
            bool fine = true;
            for (int f : choice) {
                length += size_t(starLength(f));
                fine = fine && !isOpen(left, f) && f != lowest;
            }
            if (fine && length == k && opensFit(choice))
                return StarReading{shut, choice, 0};
        }
    }
    StarReading r;
    size_t left = k;
    std::vector<int> still = open;
    while (canClose && !still.empty() && size_t(starLength(still.back())) <= left) {
        left -= size_t(starLength(still.back()));
        still.pop_back();
        ++r.closes;
    }
    if (canOpen) {
        if (left >= 2 && !isOpen(still, bold) && ahead.closer(end, '*', 2)) {
            r.opens.push_back(bold);
            left -= 2;
        }
        if (left >= 1 && !isOpen(still, italic) && ahead.closer(end, '*', 1)) {
            r.opens.push_back(italic);
            left -= 1;
        }
    }
    r.literal = left;
    return r;
}

std::vector<Run> inlineRuns(const Chars& c, Style start, std::vector<int> stars, const std::optional<std::string>& link)
{
    std::vector<Run> runs;
    std::string pending;
    Style style = start;
    Ahead ahead(c);
    auto flush = [&] {
        if (pending.empty())
            return;
        if (!runs.empty() && runs.back().style == style && runs.back().link == link)
            runs.back().text += pending;
        else
            runs.push_back(Run{std::move(pending), style, link});
        pending.clear();
    };
    size_t i = 0;
    while (i < c.size()) {
        if (is(c[i], '\\') && i + 1 < c.size() && escapable(c[i + 1])) {
            pending.append(c[i + 1]);
            i += 2;
            continue;
        }
        if (has(c, "<u>", i) && !style.has(underline) && ahead.underlineCloses(i + 3)) {
            flush();
            style.rawValue |= underline;
            i += 3;
            continue;
        }
        if (has(c, "</u>", i) && style.has(underline)) {
            flush();
            style.rawValue &= ~underline;
            i += 4;
            continue;
        }
        if (is(c[i], '*') || is(c[i], '~')) {
            char mark = c[i][0];
            size_t end = runEnd(c, i, mark);
            size_t k = end - i;
            bool canClose = i > 0 && !space(c[i - 1]);
            bool canOpen = end < c.size() && !space(c[end]);
            flush();
            if (mark == '*') {
                StarReading r = readStars(ahead, end, k, canClose, canOpen, stars);
                for (int s = 0; s < r.closes; ++s) {
                    style.rawValue &= ~stars.back();
                    stars.pop_back();
                }
                pending.append(r.literal, '*');
                flush();
                for (int f : r.opens) {
                    style.rawValue |= f;
                    stars.push_back(f);
                }
            } else {
                size_t left = k;
                if ((k == 2 || k == 4) && canClose && style.has(strike)) {
                    style.rawValue &= ~strike;
                    left -= 2;
                }
                if (left == 2 && canOpen && !style.has(strike) && ahead.closer(end, '~', 2)) {
                    style.rawValue |= strike;
                    left = 0;
                }
                pending.append(left, '~');
            }
            i = end;
            continue;
        }
        if (!link && is(c[i], '[')) {
            if (auto found = linkAt(c, i, ahead)) {
                flush();
                auto inner = inlineRuns(found->text, style, stars, found->target);
                runs.insert(runs.end(), inner.begin(), inner.end());
                i = found->after;
                continue;
            }
        }
        if (!link) {
            size_t end = addressEnd(c, i);
            if (end > i) {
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

// A line's kind and how many bytes its prefix takes. The prefix is read on bytes, so that a line
// starting with a combining mark keeps its kind.
std::pair<Kind, size_t> lineKind(std::string_view line)
{
    if (line.starts_with("## "))
        return {Kind::H2, 3};
    if (line.starts_with("# "))
        return {Kind::H1, 2};
    if (line.starts_with("- "))
        return {Kind::Bullet, 2};
    size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    if (digits >= 1 && digits <= 4 && line.substr(digits).starts_with(". "))
        return {Kind::Number, digits + 2};
    return {Kind::Text, 0};
}

// ---- Writing ----

struct Cell {
    std::string text;
    int style = 0;
    std::optional<std::string> link;
    bool edge = false;  // white space or a lone combining mark: no mark may touch it
};

std::vector<Cell> cellsOf(const Block& block)
{
    std::string all;
    std::vector<size_t> starts;
    for (const auto& run : block.runs) {
        starts.push_back(all.size());
        all += run.text;
    }
    // Each run's target in its written form, worked out once.
    std::vector<std::optional<std::string>> targets;
    for (const auto& run : block.runs) {
        std::optional<std::string> target;
        if (run.link) {
            target = text::nfc(encodedTarget(*run.link));
            if (!isOpenable(*target))
                target.reset();
        }
        targets.push_back(std::move(target));
    }
    std::vector<std::string_view> characters = text::characters(all);
    std::vector<Cell> cells;
    cells.reserve(characters.size());
    size_t r = 0;
    for (std::string_view ch : characters) {
        size_t at = size_t(ch.data() - all.data());
        while (r + 1 < starts.size() && starts[r + 1] <= at)
            ++r;
        bool ascii = ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80;
        Cell cell{ascii ? std::string(ch) : text::nfc(ch), block.runs[r].style.rawValue & 15, targets[r], false};
        cell.edge = space(cell.text) || (!ascii && baseless(cell.text));
        cells.push_back(std::move(cell));
    }
    // No link on white space at the ends of a link.
    for (size_t a = 0; a < cells.size();) {
        size_t b = a + 1;
        while (b < cells.size() && cells[b].link == cells[a].link)
            ++b;
        if (cells[a].link) {
            for (size_t k = a; k < b && cells[k].edge; ++k)
                cells[k].link.reset();
            for (size_t k = b; k > a && cells[k - 1].edge && cells[k - 1].link; --k)
                cells[k - 1].link.reset();
        }
        a = b;
    }
    // No style on white space at the ends of a stretch.
    for (int flag : {bold, italic, underline, strike}) {
        for (size_t a = 0; a < cells.size();) {
            if (!(cells[a].style & flag)) {
                ++a;
                continue;
            }
            size_t b = a;
            while (b < cells.size() && (cells[b].style & flag))
                ++b;
            for (size_t k = a; k < b && cells[k].edge; ++k)
                cells[k].style &= ~flag;
            for (size_t k = b; k > a && cells[k - 1].edge && (cells[k - 1].style & flag); --k)
                cells[k - 1].style &= ~flag;
            a = b;
        }
    }
    return cells;
}

std::string_view openMark(int flag)
{
    switch (flag) {
    case bold: return "**";
    case italic: return "*";
    case strike: return "~~";
    default: return "<u>";
    }
}

std::string_view closeMark(int flag) { return flag == underline ? "</u>" : openMark(flag); }

struct Segment {
    size_t begin, end;
    bool bare = false;
};

// Lays out one line's marks: where the style changes, marks close from the innermost and open from
// the one that lasts longest; styles on every character of a link stay open across it. Where a mark
// would have to touch white space, that white space loses the style instead (written into `cells`).
class Writer {
public:
    Writer(std::vector<Cell>& cells, const std::vector<Segment>& segments) : cells_(cells), segments_(segments) {}

    std::string write(std::vector<size_t>* bareAt)
    {
        out_.clear();
        stack_.clear();
        for (const Segment& seg : segments_) {
            if (!cells_[seg.begin].link) {
                for (size_t k = seg.begin; k < seg.end; ++k) {
                    moveTo(k, seg.end, 0);
                    text(k, seg);
                }
                continue;
            }
            int keep = 15;
            for (size_t k = seg.begin; k < seg.end; ++k)
                keep &= cells_[k].style;
            shift(keep, std::nullopt, seg.end, 0);
            if (seg.bare) {
                if (bareAt)
                    bareAt->push_back(out_.size());
                for (size_t k = seg.begin; k < seg.end; ++k)
                    out_ += cells_[k].text;
                continue;
            }
            out_ += '[';
            size_t base = stack_.size();
            for (size_t k = seg.begin; k < seg.end; ++k) {
                moveTo(k, seg.end, base);
                text(k, seg);
            }
            while (stack_.size() > base) {
                out_ += closeMark(stack_.back());
                stack_.pop_back();
            }
            out_ += "](";
            out_ += *cells_[seg.begin].link;
            out_ += ')';
        }
        while (!stack_.empty()) {
            out_ += closeMark(stack_.back());
            stack_.pop_back();
        }
        return out_;
    }

private:
    void moveTo(size_t k, size_t limit, size_t base) { shift(cells_[k].style, k, limit, base); }

    // Changes the open styles to `target` before cell `next` (none: before a link's "[").
    void shift(int target, std::optional<size_t> next, size_t limit, size_t base)
    {
        int open = 0;
        for (int f : stack_)
            open |= f;
        if (open == target)
            return;
        size_t j = base;
        while (j < stack_.size() && (stack_[j] & target))
            ++j;
        while (stack_.size() > j) {
            out_ += closeMark(stack_.back());
            stack_.pop_back();
        }
        open = 0;
        for (int f : stack_)
            open |= f;
        int wanted = target & ~open;
        if (!wanted)
            return;
        if (next && cells_[*next].edge) {
            // A mark can't stand before white space: the style starts later.
            cells_[*next].style &= ~wanted;
            return;
        }
        size_t from = next ? *next : 0;
        auto reach = [&](int f) {
            if (!next)
                return size_t(0);
            size_t k = from;
            while (k < limit && (cells_[k].style & f))
                ++k;
            return k - from;
        };
        // Bold and italic opened together are written "***" in that order, so the run reads one way.
        struct Unit {
            int flags;
            size_t reach;
        };
        std::vector<Unit> units;
        if (wanted & (bold | italic)) {
            int stars = wanted & (bold | italic);
            units.push_back({stars, std::max(stars & bold ? reach(bold) : 0, stars & italic ? reach(italic) : 0)});
        }
        for (int f : {strike, underline})
            if (wanted & f)
                units.push_back({f, reach(f)});
        std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.reach > b.reach; });
        for (const Unit& u : units)
            for (int f : {bold, italic, strike, underline})
                if (u.flags & f) {
                    out_ += openMark(f);
                    stack_.push_back(f);
                }
    }

    void text(size_t k, const Segment& seg)
    {
        const std::string& t = cells_[k].text;
        auto sameAt = [&](size_t q) { return q >= seg.begin && q < seg.end && cells_[q].style == cells_[k].style; };
        bool hasNext = sameAt(k + 1);
        if (t == "\\") {
            if (!hasNext || escapable(cells_[k + 1].text))
                out_ += '\\';
        } else if (t == "*" || t == "~") {
            bool spaced = k > seg.begin && hasNext && sameAt(k - 1) && space(cells_[k - 1].text) && space(cells_[k + 1].text);
            if (!spaced)
                out_ += '\\';
        } else if (t == "[" || t == "]") {
            out_ += '\\';
        } else if (t == "<") {
            if (hasNext && (cells_[k + 1].text == "u" || cells_[k + 1].text == "/"))
                out_ += '\\';
        } else if (t == ":" && !cells_[k].link && k + 2 < cells_.size() && cells_[k + 1].text == "/" &&
                   cells_[k + 2].text == "/") {
            auto spells = [&](std::string_view word) {
                if (k < word.size())
                    return false;
                for (size_t w = 0; w < word.size(); ++w)
                    if (cells_[k - word.size() + w].text != std::string(1, word[w]))
                        return false;
                return true;
            };
            if (spells("http") || spells("https"))
                out_ += '\\';
        }
        out_ += t;
    }

    std::vector<Cell>& cells_;
    const std::vector<Segment>& segments_;
    std::vector<int> stack_;
    std::string out_;
};

std::vector<Segment> segmentsOf(const std::vector<Cell>& cells)
{
    std::vector<Segment> segments;
    for (size_t a = 0; a < cells.size();) {
        size_t b = a + 1;
        while (b < cells.size() && cells[b].link == cells[a].link)
            ++b;
        segments.push_back({a, b});
        a = b;
    }
    return segments;
}

// A style on white space right before a link that doesn't cover the whole link would have to close
// after that white space: the white space goes without it.
void clearBeforeLinks(std::vector<Cell>& cells, const std::vector<Segment>& segments)
{
    for (const Segment& seg : segments) {
        if (!cells[seg.begin].link)
            continue;
        int keep = 15;
        for (size_t k = seg.begin; k < seg.end; ++k)
            keep &= cells[k].style;
        for (size_t k = seg.begin; k > 0 && cells[k - 1].edge && !cells[k - 1].link; --k)
            cells[k - 1].style &= keep;
    }
}

// Writes a line's runs; `cells` come back as a reader will see them.
std::string writeLine(std::vector<Cell>& cells)
{
    std::vector<Segment> segments = segmentsOf(cells);
    clearBeforeLinks(cells, segments);
    // An address is written bare only where the reader links exactly it.
    for (Segment& seg : segments) {
        const Cell& first = cells[seg.begin];
        if (!first.link)
            continue;
        std::string shown;
        bool even = true;
        for (size_t k = seg.begin; k < seg.end; ++k) {
            shown += cells[k].text;
            even = even && cells[k].style == first.style;
        }
        seg.bare = even && shown == *first.link;
    }
    Writer writer(cells, segments);
    if (std::none_of(segments.begin(), segments.end(), [](const Segment& seg) { return seg.bare; }))
        return writer.write(nullptr);
    std::vector<Cell> original = cells;
    for (;;) {
        cells = original;
        std::vector<size_t> bareAt;
        std::string line = writer.write(&bareAt);
        if (bareAt.empty())
            return line;
        Chars c = text::characters(line);
        std::vector<size_t> offsets;
        for (auto ch : c)
            offsets.push_back(size_t(ch.data() - line.data()));
        AddressEnds ends(c);
        bool fine = true;
        size_t b = 0;
        for (Segment& seg : segments) {
            if (!seg.bare)
                continue;
            size_t at = size_t(std::lower_bound(offsets.begin(), offsets.end(), bareAt[b++]) - offsets.begin());
            if (at >= c.size() || ends.at(at) != at + (seg.end - seg.begin)) {
                seg.bare = false;
                fine = false;
            }
        }
        if (fine)
            return line;
    }
}

std::string guarded(const std::string& line)
{
    if (lineKind(line).first == Kind::Text)
        return line;
    if (!line.empty() && (line[0] == '#' || line[0] == '-'))
        return "\\" + line;
    size_t digits = line.find_first_not_of("0123456789");
    return line.substr(0, digits) + "\\" + line.substr(digits);
}

std::vector<Run> runsOf(const std::vector<Cell>& cells)
{
    std::vector<Run> runs;
    for (const Cell& cell : cells) {
        if (!runs.empty() && runs.back().style.rawValue == cell.style && runs.back().link == cell.link)
            runs.back().text += cell.text;
        else
            runs.push_back(Run{cell.text, Style{cell.style}, cell.link});
    }
    return merged(runs);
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
        auto [kind, prefix] = lineKind(line);
        Chars c = text::characters(line.substr(prefix));
        blocks.push_back(Block{kind, merged(inlineRuns(c, Style{}, {}, std::nullopt))});
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return blocks;
}

std::string serialize(const std::vector<Block>& blocks)
{
    Joined joined;
    for (const Block& block : blocks)
        joined.add(line(block));
    return joined.take();
}

namespace {

// A line of the kind written with this body.
Line lineOf(Kind kind, const std::string& body)
{
    Line out{kind, {}, 0};
    switch (kind) {
    case Kind::H1: out.text = "# " + body; break;
    case Kind::H2: out.text = "## " + body; break;
    case Kind::Bullet: out.text = "- " + body; break;
    case Kind::Number: out.text = ". " + body; break;
    case Kind::Text: out.text = guarded(body); break;
    }
    // Counted with the ". " after a number: a mark at the body's start joins that space.
    out.characters = text::characters(out.text).size();
    return out;
}

} // namespace

Line line(const Block& block)
{
    std::vector<Cell> cells = cellsOf(block);
    return lineOf(block.kind, writeLine(cells));
}

Writing writing(const Block& block)
{
    std::vector<Cell> cells = cellsOf(block);
    Line written = lineOf(block.kind, writeLine(cells));
    return {std::move(written), Block{block.kind, runsOf(cells)}};
}

void Joined::add(const Line& line)
{
    counter_ = line.kind == Kind::Number ? counter_ + 1 : 0;
    if (!first_) {
        // A carriage return at the end of the line above makes one character with the line feed.
        characters_ += text_.ends_with('\r') ? 0 : 1;
        text_ += '\n';
    }
    first_ = false;
    if (line.kind == Kind::Number) {
        std::string number = std::to_string(counter_);
        text_ += number;
        characters_ += number.size();
    }
    text_ += line.text;
    characters_ += line.characters;
}

std::vector<Block> canon(const std::vector<Block>& blocks)
{
    std::vector<Block> out;
    out.reserve(blocks.size());
    for (const Block& block : blocks) {
        std::vector<Cell> cells = cellsOf(block);
        writeLine(cells);
        out.push_back(Block{block.kind, runsOf(cells)});
    }
    return out;
}

std::string encodedTarget(std::string_view target)
{
    // Parentheses that pair up stay as they are; the others are encoded.
    std::vector<bool> paired(target.size(), false);
    std::vector<size_t> opened;
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '(') {
            opened.push_back(i);
        } else if (target[i] == ')' && !opened.empty()) {
            paired[i] = paired[opened.back()] = true;
            opened.pop_back();
        }
    }
    static const char hex[] = "0123456789ABCDEF";
    auto encode = [&](std::string& out, std::string_view bytes) {
        for (unsigned char b : bytes) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    };
    std::string out;
    size_t i = 0;
    while (i < target.size()) {
        size_t from = i;
        UChar32 c;
        int32_t at = int32_t(i);
        U8_NEXT(reinterpret_cast<const uint8_t*>(target.data()), at, int32_t(target.size()), c);
        i = size_t(at);
        std::string_view bytes = target.substr(from, i - from);
        bool control = c < 0 || u_iscntrl(c) || c == 0x7F;
        bool blank = c >= 0 && (u_isUWhiteSpace(c) || text::isSpaceOrNewline(char32_t(c)));
        bool loose = (c == '(' || c == ')') && !paired[from];
        if (control || blank || loose)
            encode(out, bytes);
        else
            out += bytes;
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
