#include "board/NoteMarkdown.h"

#include "board/BoardText.h"
#include "board/NoteMarkdownMarks.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace ovra::NoteMarkdown {

using namespace marks;

namespace {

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

// The runs of a stretch as they are read: text waits in `pending` until its style changes.
struct RunsRead {
    std::vector<Run> runs;
    std::string pending;
    Style style;
    const std::optional<std::string>& link;

    void flush()
    {
        if (pending.empty())
            return;
        if (!runs.empty() && runs.back().style == style && runs.back().link == link)
            runs.back().text += pending;
        else
            runs.push_back(Run{std::move(pending), style, link});
        pending.clear();
    }
};

// A run of `k` "*" or "~" ending at `end`: the styles it closes and opens, and what stays text.
void readMarks(RunsRead& read, std::vector<int>& stars, Ahead& ahead, const Chars& c, size_t i, size_t end)
{
    char mark = c[i][0];
    size_t k = end - i;
    bool canClose = i > 0 && !space(c[i - 1]);
    bool canOpen = end < c.size() && !space(c[end]);
    Style& style = read.style;
    read.flush();
    if (mark == '*') {
        StarReading r = readStars(ahead, end, k, canClose, canOpen, stars);
        for (int s = 0; s < r.closes; ++s) {
            style.rawValue &= ~stars.back();
            stars.pop_back();
        }
        read.pending.append(r.literal, '*');
        read.flush();
        for (int f : r.opens) {
            style.rawValue |= f;
            stars.push_back(f);
        }
        return;
    }
    size_t left = k;
    if ((k == 2 || k == 4) && canClose && style.has(strike)) {
        style.rawValue &= ~strike;
        left -= 2;
    }
    if (left == 2 && canOpen && !style.has(strike) && ahead.closer(end, '~', 2)) {
        style.rawValue |= strike;
        left = 0;
    }
    read.pending.append(left, '~');
}

std::vector<Run> inlineRuns(const Chars& c, Style start, std::vector<int> stars, const std::optional<std::string>& link)
{
    RunsRead read{{}, {}, start, link};
    Style& style = read.style;
    Ahead ahead(c);
    size_t i = 0;
    while (i < c.size()) {
        if (is(c[i], '\\') && i + 1 < c.size() && escapable(c[i + 1])) {
            read.pending.append(c[i + 1]);
            i += 2;
            continue;
        }
        if (has(c, "<u>", i) && !style.has(underline) && ahead.underlineCloses(i + 3)) {
            read.flush();
            style.rawValue |= underline;
            i += 3;
            continue;
        }
        if (has(c, "</u>", i) && style.has(underline)) {
            read.flush();
            style.rawValue &= ~underline;
            i += 4;
            continue;
        }
        if (is(c[i], '*') || is(c[i], '~')) {
            size_t end = runEnd(c, i, c[i][0]);
            readMarks(read, stars, ahead, c, i, end);
            i = end;
            continue;
        }
        if (!link && is(c[i], '[')) {
            if (auto found = linkAt(c, i, ahead)) {
                read.flush();
                auto inner = inlineRuns(found->text, style, stars, found->target);
                read.runs.insert(read.runs.end(), inner.begin(), inner.end());
                i = found->after;
                continue;
            }
        }
        if (!link) {
            size_t end = addressEnd(c, i);
            if (end > i) {
                read.flush();
                std::string address = join(c, i, end);
                read.runs.push_back(Run{address, style, address});
                i = end;
                continue;
            }
        }
        read.pending.append(c[i]);
        ++i;
    }
    read.flush();
    return read.runs;
}

} // namespace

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

} // namespace ovra::NoteMarkdown
