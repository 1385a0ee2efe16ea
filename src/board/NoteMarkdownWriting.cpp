/*
 * Turns styled blocks into Markdown lines and into the form a reader will give them back in.
 * cellsOf spreads a block's runs over its characters and clears styles and links that marks
 * couldn't carry; writeLine cuts the cells into segments by link and lets Writer lay out the
 * marks; lineOf adds the prefix, and Joined strings the lines together and numbers them. The cells
 * are shared and change on the way: writing clears further styles in them, so runsOf has to read
 * them after writeLine, or the canonical blocks would differ from the text.
 */
#include "board/NoteMarkdown.h"

#include "board/BoardText.h"
#include "board/NoteMarkdownMarks.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace ovra::NoteMarkdown {

using namespace marks;

namespace {

// One character of a line with the style and link it will be written with. `edge` is fixed in
// cellsOf, while `style` may still lose flags during writing.
struct Cell {
    std::string text;
    int style = 0;
    std::optional<std::string> link;
    bool edge = false;  // white space or a lone combining mark: no mark may touch it
};

std::vector<Cell> cellsOf(const Block& block)
{
    // The runs are joined before they are cut into characters, so a combining mark at the start of
    // a run joins the last character of the run before and takes that run's style and link.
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
            // The check is made on the encoded target, the form that gets written; a target that
            // fails it leaves its text in place without a link.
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
        // Steps over empty runs as well: with starts 0, 3 and 3, the character at byte 3 belongs
        // to the third run.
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
        // Runs before the style pass. A stretch made up of edge cells loses its link in the first
        // loop already, which is why the second also checks that a link is left.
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
        // Bold on " a b " ends up on "a b": the outer spaces lose it and the inner one keeps it.
        // Without this a mark would stand beside white space, where the reader refuses to open or
        // close a style.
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

// A range of cells, `end` excluded, that share one link or have none. It holds at least one cell,
// so its first cell can be read unchecked. `bare` marks an address written without brackets.
struct Segment {
    size_t begin, end;
    bool bare = false;
};

// Lays out one line's marks: where the style changes, marks close from the innermost and open from
// the one that lasts longest; open styles that cover every character of a link stay open across it. Where a mark
// would have to touch white space, that white space loses the style instead (written into `cells`).
class Writer {
public:
    Writer(std::vector<Cell>& cells, const std::vector<Segment>& segments) : cells_(cells), segments_(segments) {}

    // Can be called again, since the output and the stack start empty, but the styles it clears in
    // the cells stay cleared. `bareAt`, when given, receives the byte offset of each bare address
    // in segment order; the caller relies on that order.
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
            // Starts from all four flags and ends with the styles that the whole link shares.
            int keep = 15;
            for (size_t k = seg.begin; k < seg.end; ++k)
                keep &= cells_[k].style;
            // A link's own styles go inside its brackets; only those already open before it stay open
            // across it. A bare address has no brackets, so its marks stand around it.
            if (!seg.bare) {
                int open = 0;
                for (int f : stack_)
                    open |= f;
                // A bold link alone becomes "[**a**](t)"; after bold text "x " it becomes "**x
                // [a](t)**", because bold is already open.
                keep &= open;
            }
            shift(keep, std::nullopt, seg.end, 0);
            if (seg.bare) {
                if (bareAt)
                    bareAt->push_back(out_.size());
                for (size_t k = seg.begin; k < seg.end; ++k)
                    out_ += cells_[k].text;
                continue;
            }
            out_ += '[';
            // The stack now holds exactly `keep`, which every cell of the link has, so nothing
            // below `base` needs closing inside the brackets. Styles above it must close before
            // the "]".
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
        // The reader starts each line plain, so styles still open end here, innermost first.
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
        // Finds the outermost open style that ends here. It and whatever was opened after it must
        // close, even a style that goes on: with bold then italic open and just italic wanted,
        // both close and italic opens again.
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
        // Comes up when a style was closed merely to reach one outside it. With "a" bold and
        // italic and " b" italic, the space would need a "*" before it, so it turns plain and "b"
        // opens italic: "***a*** *b*".
        if (next && cells_[*next].edge) {
            // A mark can't stand before white space: the style starts later.
            cells_[*next].style &= ~wanted;
            return;
        }
        size_t from = next ? *next : 0;
        // Counts how many cells from here keep the style, up to the end of the segment. Before a
        // link there is no cell to count from, so the counts tie and the order below decides.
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
        // The longest style opens first and so closes last, which saves closing and reopening it:
        // strikethrough on five cells and underline on the first two give "~~<u>ab</u>cde~~". The
        // stable sort keeps ties in the order bold and italic, strikethrough, underline, so equal
        // input is written the same way.
        std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.reach > b.reach; });
        for (const Unit& u : units)
            for (int f : {bold, italic, strike, underline})
                if (u.flags & f) {
                    out_ += openMark(f);
                    stack_.push_back(f);
                }
    }

    // Writes a character, with a backslash where the reader would take it for a mark. Must follow
    // moveTo for the same cell, since that call may clear styles which are compared here.
    void text(size_t k, const Segment& seg)
    {
        const std::string& t = cells_[k].text;
        auto sameAt = [&](size_t q) { return q >= seg.begin && q < seg.end && cells_[q].style == cells_[k].style; };
        bool hasNext = sameAt(k + 1);
        // Doubled when the reader would pair it with what follows, or when a mark may come next.
        // The one in "a\b" stays single, because "b" can't be escaped.
        if (t == "\\") {
            if (!hasNext || escapable(cells_[k + 1].text))
                out_ += '\\';
        } else if (t == "*" || t == "~") {
            // Between two white space characters of the same style a mark can neither open nor
            // close, so "2 * 3" stays as it is while "2*3" becomes "2\*3".
            bool spaced = k > seg.begin && hasNext && sameAt(k - 1) && space(cells_[k - 1].text) && space(cells_[k + 1].text);
            if (!spaced)
                out_ += '\\';
        } else if (t == "[" || t == "]") {
            out_ += '\\';
        } else if (t == "<") {
            // Escaped just where "<u>" or "</u>" could begin, so "a < b" is left alone.
            if (hasNext && (cells_[k + 1].text == "u" || cells_[k + 1].text == "/"))
                out_ += '\\';
        } else if (t == ":" && !cells_[k].link && k + 2 < cells_.size() && cells_[k + 1].text == "/" &&
                   cells_[k + 2].text == "/") {
            // Unlinked text that looks like an address would come back as a link. Writing
            // "http\://" breaks the spelling the reader looks for, and the backslash is dropped on
            // reading.
            auto spells = [&](std::string_view word) {
                // Keeps `k - word.size()` below from wrapping around near the start of the line.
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

// Cuts the cells wherever the link changes. Two links side by side with the same target become one
// segment, and an empty line gives none.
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
        // With "a " bold before a link of which just the first letter is bold, `keep` is 0: the
        // space loses bold and "**" closes right after "a".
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
        // A bare address comes back with its own text as the target and a single style, so both
        // must hold before it can go without brackets.
        seg.bare = even && shown == *first.link;
    }
    Writer writer(cells, segments);
    if (std::none_of(segments.begin(), segments.end(), [](const Segment& seg) { return seg.bare; }))
        return writer.write(nullptr);
    std::vector<Cell> original = cells;
    // Each further round has turned at least one bare address into a bracketed link, so the loop
    // ends, at the latest when none is left. The cells are restored first because the marks around
    // a bracketed link differ, and styles cleared for the last attempt may be writable now.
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
            // `bareAt` holds bytes and AddressEnds works in characters, hence the search. `b`
            // moves on with each bare segment to stay in step with the order of writing.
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

// Keeps a plain line from being read as another kind. "# a" becomes "\# a", but "12. a" becomes
// "12\. a", as a digit can't be escaped and the full stop can.
std::string guarded(const std::string& line)
{
    if (lineKind(line).first == Kind::Text)
        return line;
    if (!line.empty() && (line[0] == '#' || line[0] == '-'))
        return "\\" + line;
    size_t digits = line.find_first_not_of("0123456789");
    return line.substr(0, digits) + "\\" + line.substr(digits);
}

// The way back from cellsOf: neighbouring cells with equal style and link become one run.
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

// The line feed goes between lines, with none after the last. No blocks give an empty string,
// which parse reads as one Text block.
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
    // The reader takes one prefix off a line, so a body that starts with "# " needs guarding just
    // in a Text line; after "- " it is already plain.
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

// The cells are dropped after writing; a caller that also needs the canonical block saves a second
// pass with `writing`.
Line line(const Block& block)
{
    std::vector<Cell> cells = cellsOf(block);
    return lineOf(block.kind, writeLine(cells));
}

Writing writing(const Block& block)
{
    std::vector<Cell> cells = cellsOf(block);
    Line written = lineOf(block.kind, writeLine(cells));
    // runsOf has to come after writeLine above, which clears in the cells the styles that the line
    // couldn't carry.
    return {std::move(written), Block{block.kind, runsOf(cells)}};
}

void Joined::add(const Line& line)
{
    // Any other kind restarts the count: two numbered lines, a text line and a numbered line get
    // 1, 2 and 1 again. Lines must therefore be added in order, from the top.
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
        // Digits take one byte each, so the length is also the character count; the ". " after
        // them is already in the line's own count.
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
        // Called for what it does to the cells; the text itself isn't needed here.
        writeLine(cells);
        out.push_back(Block{block.kind, runsOf(cells)});
    }
    return out;
}

std::string encodedTarget(std::string_view target)
{
    // Parentheses that pair up stay as they are; the others are encoded.
    std::vector<bool> paired(target.size(), false);
    // Positions of "(" still waiting for their ")". In "a(b)c)" the first ")" pairs with the "(",
    // the last finds none waiting and the result is "a(b)c%29". Left as it was, it would end the
    // target early for the reader, which stops at the balancing parenthesis.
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
        // Works byte by byte, so a space gives "%20" and a no-break space "%C2%A0".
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
        // A negative code point means ill-formed UTF-8, whose bytes are encoded as well. "%"
        // passes through, so encoding a target that is already encoded changes nothing.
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

} // namespace ovra::NoteMarkdown
