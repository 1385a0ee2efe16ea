/*
 * Edits a note as styled text while its stored form stays Markdown. load() parses Markdown into
 * the paragraphs of a shared document, NoteTextView turns keys, pastes and bar commands into edits
 * of that document, and the document's callbacks lead back to fresh Markdown for the owner.
 * written() caches that Markdown by document revision and paragraph, because the limit check and
 * the change report both ask for it around one edit. RichTextEditor keeps the text view alive
 * across redraws and wires its callbacks, and RichTextController carries the style, kind and link
 * at the caret to FormatBar. The controller holds the view weakly, so each command first checks
 * that it is still there.
 */
#include "board-views/RichTextView.h"

#include "board/BoardText.h"
#include "kit/ThemeFont.h"
#include "platform/Localized.h"
#include "ui/views/View.h"

#include <algorithm>
#include <cctype>

namespace ovra {

namespace {

using Kind = NoteMarkdown::Kind;
using Style = NoteMarkdown::Style;

int raw(Kind k) { return int(k); }
// The document stores kinds as plain integers. A value outside 0 to Kind::Number, such as -1,
// reads as Text, so a kind added after Number would need this bound moved.
Kind kindOf(int raw) { return raw >= 0 && raw <= int(Kind::Number) ? Kind(raw) : Kind::Text; }
// The low four bits set: the full mask that currentStyle() narrows down.
constexpr int allStyles = 15;

bool openable(const std::string& link)
{
    // Lower-casing first lets a scheme in capitals pass. A target without one of these three
    // prefixes is refused, both when the document asks which links to keep and when one is
    // clicked.
    std::string l = text::lower(link);
    return l.starts_with("https://") || l.starts_with("http://") || l.starts_with("mailto:");
}

bool isList(Kind k) { return k == Kind::Bullet || k == Kind::Number; }
bool isHeading(Kind k) { return k == Kind::H1 || k == Kind::H2; }

// Line breaks trimmed (spaces stay text).
std::string withoutBreaks(std::string s)
{
    std::erase_if(s, [](char c) { return c == '\n' || c == '\r'; });
    return s;
}

// UTF-8 sequences, one per code point.
std::vector<std::string> characters(const std::string& s)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xC3 shifted right by 5 is 6, so two bytes are taken. A
        // stray continuation byte counts as one, so the loop moves on even through malformed text,
        // and substr stops at the end of a truncated sequence.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

NoteMarkdown::Block blockOf(const RichParagraph& p)
{
    NoteMarkdown::Block b{kindOf(p.kind), {}};
    for (const auto& r : p.runs)
        b.runs.push_back({r.text, Style{r.style}, r.link});
    // Both blocks compared in written() are built here, so runs that differ just in how they were
    // split still compare equal after merging.
    b.runs = NoteMarkdown::merged(b.runs);
    return b;
}

// What a line shows: its canonical form, the one a reload reads back. That form is NFC, and each
// character of ours takes the style and link of its NFC form.
std::vector<RichRun> shownRuns(const std::vector<RichRun>& runs, const std::vector<NoteMarkdown::Run>& canonical)
{
    std::string all;
    for (const auto& r : runs)
        all += r.text;
    std::vector<RichRun> out;
    // `offset` is the place inside canonical[run], counted in bytes of the canonical text rather
    // than of our own.
    size_t run = 0, offset = 0;
    for (std::string_view ch : text::characters(all)) {
        // A loop rather than a single step, so that empty canonical runs are passed over as well.
        while (run < canonical.size() && offset >= canonical[run].text.size()) {
            offset -= canonical[run].text.size();
            ++run;
        }
        // The canonical text ended before ours did, so the two can't be matched up; the line is
        // shown with the runs it came with.
        if (run >= canonical.size())
            return runs;
        const auto& c = canonical[run];
        if (!out.empty() && out.back().style == c.style.rawValue && out.back().link == c.link)
            out.back().text += ch;
        else
            out.push_back({std::string(ch), c.style.rawValue, c.link});
        // A single ASCII byte is its own NFC form, which spares the call for most text. For an "e"
        // with a combining acute accent, three bytes, the offset moves by 2, the size of the
        // composed letter.
        bool ascii = ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x80;
        offset += ascii ? 1 : text::nfc(ch).size();
    }
    return out;
}

} // namespace

// Look.

RichLook RichLook::of(const OverlayTheme& theme)
{
    return {themeFont(theme, 13), theme.text, theme.accent};
}

Font RichLook::font(Kind kind, Style style) const
{
    double size = kind == Kind::H1 ? 18 : kind == Kind::H2 ? 15 : 13;
    // Headings are semibold whatever their style says, so bold makes no visible difference on them
    // although the bit is still kept in the text.
    bool bold = isHeading(kind) || style.has(Style::bold);
    Font f = body.withSize(size).withWeight(bold ? FontWeight::Semibold : FontWeight::Regular);
    // A face without an italic is slanted by the text system.
    return style.has(Style::italic) ? f.withItalic() : f;
}

RichFormat RichLook::attributes(Kind kind, Style style, bool link) const
{
    RichFormat f;
    f.font = font(kind, style);
    // A link takes the accent colour and an underline from being a link; its own style bits stay
    // as they are, so removing the link brings the plain look back.
    f.color = link ? accent : text;
    f.underline = link || style.has(Style::underline);
    f.strikethrough = style.has(Style::strikethrough);
    f.lineSpacing = 2;
    if (isHeading(kind))
        f.paragraphSpacing = 2;
    if (isList(kind))
        f.indent = 20;
    return f;
}

std::optional<RichMarker> RichLayoutManager::marker(const RichLook& look, Kind kind, int number)
{
    if (!isList(kind))
        return std::nullopt;
    RichMarker m;
    m.text = kind == Kind::Bullet ? "\u2022" : std::to_string(number) + ".";
    // The marker is drawn as unstyled body text, so a bold or italic item keeps a regular marker.
    m.font = look.font(Kind::Text, {});
    m.color = look.text.opacity(0.6);
    m.gap = 6;
    return m;
}

int RichLayoutManager::number(int paragraphStart, const RichTextDocument& document)
{
    // Position at - 1 belongs to the paragraph above. With numbered lines starting at 0, 4 and 9,
    // the one at 9 steps to 4, then to 0, and gets 3. A line of another kind between them ends the
    // walk, so numbering starts again at 1 below it.
    int n = 1;
    int at = paragraphStart;
    while (at > 0) {
        auto above = document.paragraphAt(at - 1);
        if (kindOf(document.kindAt(above.start)) != Kind::Number)
            break;
        ++n;
        at = above.start;
    }
    return n;
}

// The text view.

NoteTextView::NoteTextView(RichLook look) : look(std::move(look)), document_(std::make_shared<RichTextDocument>())
{
    RichTextDocument& d = *document_;
    // The parameter of the same name has been moved from, hence this->look. The callback reads
    // through the pointer, so a look assigned later takes effect; it also means this object must
    // stay at one address while the document can call back.
    RichLook* l = &this->look;
    d.look = [l](int kind, int style, bool link) { return l->attributes(kindOf(kind), Style{style}, link); };
    d.keepLink = openable;
    // A line's shown form and its Markdown come from one writing; the Markdown is kept for the
    // report that follows the edit.
    d.shown = [this](int kind, const std::vector<RichRun>& runs) {
        NoteMarkdown::Block held = blockOf({kind, runs});
        NoteMarkdown::Writing w = NoteMarkdown::writing(held);
        std::vector<RichRun> shown = shownRuns(runs, w.canon.runs);
        lastWriting_ = LastWriting{std::move(held), std::move(w.line)};
        return shown;
    };
    d.onChange = [this] {
        // Text coming from load() is the owner's own, so it isn't reported back as a change.
        if (loading_)
            return;
        if (onChange)
            onChange(markdown());
    };
    d.onSelection = [this] { selectionChanged(); };
}

void NoteTextView::selectionChanged()
{
    if (loading_)
        return;
    RichTextDocument& d = *document_;
    int pos = d.position(), anchor = d.anchor();
    // The typing style is reset only when the caret or anchor moved. A style toggled at a caret
    // that stays put therefore survives until the next character.
    if (pos != lastPosition_ || anchor != lastAnchor_) {
        lastPosition_ = pos;
        lastAnchor_ = anchor;
        // The caret takes the meaning of the character before it (the first of an empty-start line).
        auto para = d.paragraphAt(pos);
        // Stands for an empty line, which has no character to take a style from.
        int style = d.typingStyle();
        std::optional<std::string> link;
        if (pos > para.start) {
            style = d.styleAt(pos - 1);
            link = d.linkAt(pos - 1);
        } else if (para.length > 0) {
            style = d.styleAt(pos);
        }
        // Typing right after or before a link doesn't extend it.
        bool inside = pos > para.start && pos < para.end() && link && d.linkAt(pos) == link;
        // The link is kept only with the same target on both sides of the caret. For a link over
        // characters 3 to 5, a caret at 4 continues it, while a caret at 6 finds it just on the
        // left and drops it.
        if (!inside)
            link.reset();
        lastPosition_ = pos;
        // The callback is taken out while setTyping runs, so that setting the typing state can't
        // lead back into this method, and is put back afterwards.
        auto callback = d.onSelection;
        d.onSelection = {};
        d.setTyping(d.kindAt(pos), style, link);
        d.onSelection = callback;
    }
    // Called for an unmoved caret too, since the typing style may have changed there and the
    // format bar has to follow.
    if (onSelection)
        onSelection();
}

void NoteTextView::load(const std::string& markdown)
{
    // Mutes both document callbacks until the text, the kept lines and the last caret agree with
    // each other again.
    loading_ = true;
    std::vector<RichParagraph> paragraphs;
    for (const auto& b : NoteMarkdown::parse(markdown)) {
        RichParagraph p{raw(b.kind), {}};
        for (const auto& r : b.runs)
            p.runs.push_back({r.text, r.style.rawValue, r.link});
        paragraphs.push_back(std::move(p));
    }
    document_->load(paragraphs);
    // The kept lines belong to the text just replaced, so written() must not match new paragraphs
    // against them.
    lines_.clear();
    // The selection callback was muted during the load, so the caret is recorded here; the next
    // report is then compared with the new text's caret and not the old one.
    lastPosition_ = document_->position();
    lastAnchor_ = document_->anchor();
    loading_ = false;
}

std::vector<NoteMarkdown::Block> NoteTextView::blocks() const
{
    std::vector<NoteMarkdown::Block> out;
    for (const auto& p : document_->paragraphs())
        out.push_back(blockOf(p));
    return out;
}

NoteTextView::Written& NoteTextView::written() const
{
    std::uint64_t now = document_->revision();
    // The reference handed out points into this cache, and a call after a later edit overwrites
    // what it refers to. Callers copy or read it at once.
    if (written_ && written_->revision == now)
        return *written_;
    // Paragraphs keep their order, so the kept lines are found walking along; a stamp newer than
    // every kept one is a paragraph changed or made since.
    std::uint64_t newest = 0;
    for (const KeptLine& kept : lines_)
        newest = std::max(newest, kept.stamp);
    std::vector<std::uint64_t> stamps = document_->paragraphStamps();
    std::vector<KeptLine> lines;
    lines.reserve(stamps.size());
    NoteMarkdown::Joined joined;
    std::size_t next = 0;
    for (std::size_t k = 0; k < stamps.size(); ++k) {
        std::size_t at = next;
        // With kept stamps 1, 2, 3 and current stamps 1, 5, 3, the first matches at once. 5 is
        // newer than 3, so it is written without a search, and the last search passes the stale 2
        // and finds 3. Without this test a changed paragraph would scan all remaining lines in
        // vain.
        if (stamps[k] <= newest)
            while (at < lines_.size() && lines_[at].stamp != stamps[k])
                ++at;
        if (at < lines_.size() && lines_[at].stamp == stamps[k]) {
            lines.push_back(std::move(lines_[at]));
            // Entries before `next` have been moved from or passed over, so no later search may
            // look at them.
            next = at + 1;
        } else {
            NoteMarkdown::Block block = blockOf(document_->paragraph(int(k)));
            // The document may have asked for this paragraph's shown form during the edit, and
            // then its line is already written. The blocks are compared because the last one asked
            // about can be a different paragraph.
            bool shownLast = lastWriting_ && lastWriting_->block == block;
            lines.push_back({stamps[k], shownLast ? lastWriting_->line : NoteMarkdown::line(block)});
        }
        joined.add(lines.back().line);
    }
    lines_ = std::move(lines);
    written_ = Written{now, joined.take(), joined.characters()};
    return *written_;
}

std::string NoteTextView::markdown() const { return written().markdown; }

// The start of the selection decides, so a selection over lines of several kinds reports the kind
// of its first line.
Kind NoteTextView::currentKind() const { return kindOf(document_->kindAt(document_->selectionStart())); }

Style NoteTextView::currentStyle() const
{
    const RichTextDocument& d = *document_;
    if (!d.hasSelection())
        return Style{d.typingStyle()};
    // Each run removes the bits it lacks, leaving the styles shared by the whole selection: bold
    // next to bold italic gives bold.
    int bits = allStyles;
    auto runs = d.runs(d.selectionStart(), d.selectionEnd());
    // Without this, a selection with no runs would keep the full mask and claim every style.
    if (runs.empty())
        return Style{0};
    for (const auto& r : runs)
        bits &= r.style;
    return Style{bits};
}

std::optional<std::string> NoteTextView::currentLink() const
{
    const RichTextDocument& d = *document_;
    int n = d.length();
    if (n == 0)
        return std::nullopt;
    // A caret looks at the character before it, or at the first one when it stands at 0. Just
    // after a link this still reports the link, so it can be edited there, although typing no
    // longer extends it.
    int at = d.hasSelection() ? d.selectionStart() : std::max(0, d.position() - 1);
    return d.linkAt(std::min(at, n - 1));
}

void NoteTextView::toggle(Style style)
{
    RichTextDocument& d = *document_;
    int bits = style.rawValue;
    // A style is removed only if the whole selection has it. On a half bold selection the first
    // toggle makes all of it bold and the second makes none of it bold.
    bool add = (currentStyle().rawValue & bits) != bits;
    auto change = [add, bits](int s) { return add ? (s | bits) : (s & ~bits); };
    if (d.hasSelection()) {
        d.mapStyle(d.selectionStart(), d.selectionEnd(), change);
        return;
    }
    d.setTyping(d.typingKind(), change(d.typingStyle()), d.typingLink());
}

void NoteTextView::setKind(Kind kind)
{
    RichTextDocument& d = *document_;
    // Asking for the kind a line already has turns it back to Text. insertNewline(),
    // deleteBackward() and the bar buttons rely on this to end a list or heading.
    Kind next = kind == currentKind() ? Kind::Text : kind;
    d.setKind(d.selectionStart(), d.selectionEnd(), raw(next));
    d.setTyping(raw(next), d.typingStyle(), std::nullopt);
}

void NoteTextView::setLink(const std::optional<std::string>& typed)
{
    // The editor holds targets as they are written, so what it shows is what a reload reads.
    std::optional<std::string> link;
    if (typed)
        link = NoteMarkdown::encodedTarget(*typed);
    RichTextDocument& d = *document_;
    int n = d.length();
    if (d.hasSelection()) {
        // An empty `link` removes the links in the selection.
        d.setLink(d.selectionStart(), d.selectionEnd(), link);
        return;
    }
    if (n > 0) {
        int at = std::min(std::max(0, d.position() - 1), n - 1);
        if (auto there = d.linkAt(at)) {
            // Without a selection the whole link around the caret changes, within its paragraph.
            // In "see docs now" with "docs" linked and the caret at 6, the span grows from 5..6 to
            // 4..8, the end excluded.
            int from = at, to = at + 1;
            auto para = d.paragraphAt(at);
            while (from > para.start && d.linkAt(from - 1) == there)
                --from;
            while (to < para.end() && d.linkAt(to) == there)
                ++to;
            d.setLink(from, to, link);
            return;
        }
    }
    // No link at the caret: the typed target is inserted as its own label, with the encoded form
    // behind it. With nothing typed there is nothing to do.
    if (link)
        d.insertRuns({{*typed, d.typingStyle(), *link}});
}

void NoteTextView::clearFormatting()
{
    RichTextDocument& d = *document_;
    int from = d.selectionStart(), to = d.selectionEnd();
    // A bare caret stands for its whole paragraph. If that is empty too, from and to still meet
    // and just the typing state below is reset.
    if (from == to) {
        auto para = d.paragraphAt(from);
        from = para.start;
        to = para.end();
    }
    if (from != to)
        d.group([&] {
            d.setStyleAndLink(from, to, 0, std::nullopt);
            d.setKind(from, to, raw(Kind::Text));
        });
    d.setTyping(raw(Kind::Text), 0, std::nullopt);
}

// Input rules.

void NoteTextView::typed(const std::string& text)
{
    RichTextDocument& d = *document_;
    // Called after the space is in the text, so the prefixes below end with it. On a line that is
    // already a list or heading the same characters stay text.
    if (text != " " || currentKind() != Kind::Text || d.hasSelection())
        return;
    static const std::pair<const char*, Kind> prefixes[] = {
        {"- ", Kind::Bullet}, {"* ", Kind::Bullet}, {"1. ", Kind::Number}, {"# ", Kind::H1}, {"## ", Kind::H2},
    };
    auto para = d.paragraphAt(d.position());
    // The text from the line's start to the caret must be exactly a prefix, so "a - " changes
    // nothing, while "- " typed in front of existing words makes them a bullet.
    std::string typedSoFar = d.text(para.start, d.position());
    for (const auto& [prefix, kind] : prefixes) {
        if (typedSoFar != prefix)
            continue;
        Kind k = kind;
        int end = d.position();
        d.group([&] {
            // The prefix goes first and the caret returns to the line's start, so that setKind()
            // acts on this line. The line is still Text, so setKind() can't toggle the kind off.
            d.remove(para.start, end);
            d.setSelection(para.start, para.start);
            setKind(k);
        });
        return;
    }
}

bool NoteTextView::fits(std::size_t extra) const
{
    if (limit == 0)
        return true;
    // With a limit of 100 and 98 characters written, 2 more pass and 3 are refused. A refusal also
    // calls onFull, so this is a check with an effect and should be made once per input.
    if (written().characters + extra <= limit)
        return true;
    if (onFull)
        onFull();
    return false;
}

bool NoteTextView::insertTyped(const std::string& text)
{
    if (!fits(text::characters(text).size()))
        return false;
    document_->insertText(text);
    // Has to follow the insertion, since the shortcut check reads the space back from the
    // document.
    typed(text);
    return true;
}

bool NoteTextView::insertNewline()
{
    RichTextDocument& d = *document_;
    // True although nothing was inserted: the key counts as handled, so no line break is added
    // past the limit by another route.
    if (!fits(3)) // a line feed and a list prefix
        return true;
    Kind kind = currentKind();
    auto para = d.paragraphAt(d.position());
    std::string line = withoutBreaks(d.text(para.start, para.end()));
    if (isList(kind) && line.empty() && !d.hasSelection()) {
        setKind(kind); // an empty list item ends the list
        return true;
    }
    // The break and the change of kind form one group. Lines other than headings need nothing
    // after the break.
    d.group([&] {
        d.insertParagraph();
        if (!isHeading(kind))
            return;
        auto now = d.paragraphAt(d.position());
        // Text after the caret means Return split the heading in two, and both halves keep their
        // kind. The length test lets a line holding just its break through to the check below.
        if (d.position() != now.end() && now.length > 1)
            return; // a split heading stays two headings
        // Return at the end of a heading continues with plain text. This counts on the new line
        // having the heading's kind, which setKind() then toggles to Text.
        if (withoutBreaks(d.text(now.start, now.end())).empty())
            setKind(kind);
    });
    return true;
}

bool NoteTextView::deleteBackward()
{
    RichTextDocument& d = *document_;
    if (d.hasSelection())
        return false;
    auto para = d.paragraphAt(d.position());
    Kind kind = currentKind();
    // At the start of a list or heading line Backspace first takes the kind away; a second press
    // finds Text and is left to the document, as is any other Backspace.
    if (d.position() != para.start || kind == Kind::Text)
        return false;
    setKind(kind);
    return true;
}

bool NoteTextView::paste(const RichPaste& paste)
{
    RichTextDocument& d = *document_;
    std::vector<RichRun> runs;
    // The editor's own clipboard form wins over the plain runs. Its blocks are joined by line
    // feeds, and their text, styles and links are carried over but not their kinds.
    if (paste.own) {
        bool first = true;
        for (const auto& b : NoteMarkdown::parse(*paste.own)) {
            if (!first)
                runs.push_back({"\n", 0, std::nullopt});
            first = false;
            for (const auto& r : b.runs)
                runs.push_back({r.text, r.style.rawValue, r.link});
        }
    } else {
        runs = paste.runs;
    }
    // Pasted links keep their written targets; those the views can't open go, as a reload drops them.
    for (auto& r : runs)
        if (r.link) {
            // The target is encoded before it is tested, so the test sees the form that will be
            // stored. A refused link loses its target and keeps its text.
            std::string target = NoteMarkdown::encodedTarget(*r.link);
            if (NoteMarkdown::isOpenable(target))
                r.link = std::move(target);
            else
                r.link.reset();
        }
    if (limit == 0) {
        d.insertRuns(runs);
        return true;
    }
    // Whatever fits of it, shortened until the body stays within the limit.
    std::size_t total = 0;
    for (const auto& r : runs)
        total += text::characters(r.text).size();
    int anchor = d.anchor(), position = d.position();
    std::size_t kept = 0;
    // The Markdown length is known only once the text is in place, so each try is inserted,
    // measured and undone. A total of 100 is tried as 100, 50, 25, 12, 6, 3, 1 and 0, and the
    // first that fits stays.
    for (std::size_t keep = total;; keep /= 2) {
        std::vector<RichRun> cut;
        std::size_t left = keep;
        for (const auto& r : runs) {
            if (left == 0)
                break;
            std::string t = text::cut(r.text, left);
            // The minimum keeps the unsigned count from wrapping below zero.
            left -= std::min(left, text::characters(t).size());
            cut.push_back({t, r.style, r.link});
        }
        d.insertRuns(cut);
        if (written().characters <= limit) {
            kept = keep;
            break;
        }
        d.undo();
        // The next try has to replace the same selection as the first, so it is set again after
        // the undo.
        d.setSelection(anchor, position);
        if (keep == 0)
            break;
    }
    if (kept < total && onFull)
        onFull();
    return true;
}

bool NoteTextView::clickedOnLink(const std::string& link)
{
    // The scheme is checked again at the click. The click counts as handled even if nothing was
    // opened.
    if (openable(link) && onOpenLink)
        onOpenLink(link);
    return true;
}

bool NoteTextView::key(const KeyPress& k)
{
    bool shift = k.modifiers & keys::Shift;
    bool ctrl = k.modifiers & keys::Control;
    bool alt = k.modifiers & keys::Alt;
    if (!ctrl && !alt && !shift) {
        // Only the bare keys follow the list and heading rules; with a modifier they go on through
        // the tests below.
        if (k.key == keys::Return || k.key == keys::Enter)
            return insertNewline();
        if (k.key == keys::Backspace)
            return deleteBackward();
    }
    // The cast makes bytes from 0x80 up count as printable where char is signed, so text beyond
    // ASCII is typed. Control characters and DEL are left out, and Alt is allowed because it can
    // compose characters.
    if (!ctrl && !k.text.empty() && static_cast<unsigned char>(k.text[0]) >= 0x20 && k.text[0] != 0x7f) {
        insertTyped(k.text);
        return true;
    }
    if (!ctrl && !alt && !shift)
        return false;
    // From here on only Ctrl shortcuts remain, with or without Shift; a false answer leaves the
    // key to the text input.
    if (!ctrl || alt)
        return false;
    // With Ctrl held the text may be empty or a control character, so the key code is asked first
    // and the text serves for codes outside A to Z. Code 66, "B", becomes 98, "b".
    std::string key = k.text.empty() ? std::string() : text::lower(k.text);
    // Qt reports letter keys as their upper-case codes.
    char letter = k.key >= 'A' && k.key <= 'Z' ? char(k.key - 'A' + 'a') : key.empty() ? 0 : key[0];
    if (shift) {
        if (letter == 'x') {
            toggle(Style{Style::strikethrough});
            return true;
        }
        return false; // Shift+Z goes on to the editor's redo
    }
    switch (letter) {
    case 'b': toggle(Style{Style::bold}); return true;
    case 'i': toggle(Style{Style::italic}); return true;
    case 'u': toggle(Style{Style::underline}); return true;
    case 'k':
        if (onLinkRequest)
            onLinkRequest();
        return true;
    default: return false;
    }
}

void NoteTextView::type(const std::string& text)
{
    bool first = true;
    std::size_t start = 0;
    // The test includes the size so that a final line feed counts: "a\n" gives "a", then an empty
    // part that adds the Return. Empty text makes one pass and inserts nothing.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!first)
            insertNewline();
        first = false;
        // Fed one code point at a time because the line shortcuts fire only on a lone space; "-
        // milk" typed here becomes a bullet.
        for (const auto& c : characters(part))
            insertTyped(c);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

RichTextHooks NoteTextView::hooks()
{
    RichTextHooks h;
    // The hooks hold a bare `this`, so the view has to outlive whoever keeps them.
    h.key = [this](const KeyPress& k) { return key(k); };
    h.typed = [this](const std::string& t) { typed(t); };
    h.paste = [this](const RichPaste& p) { return paste(p); };
    h.copyOwn = [this]() -> std::optional<std::string> {
        RichTextDocument& d = *document_;
        std::vector<NoteMarkdown::Block> blocks;
        for (const auto& p : d.paragraphs(d.selectionStart(), d.selectionEnd())) {
            NoteMarkdown::Block b{kindOf(p.kind), {}};
            for (const auto& r : p.runs)
                b.runs.push_back({r.text, Style{r.style}, r.link});
            blocks.push_back(std::move(b));
        }
        return NoteMarkdown::serialize(blocks);
    };
    h.clickLink = [this](const std::string& link) { return clickedOnLink(link); };
    h.marker = [this](int start) {
        Kind kind = kindOf(document_->kindAt(start));
        // Counting walks up through the lines above, so it is done just for numbered lines; the
        // other kinds don't use the number.
        return RichLayoutManager::marker(look, kind, kind == Kind::Number ? RichLayoutManager::number(start, *document_) : 0);
    };
    return h;
}

// The controller.

RichTextController::RichTextController() : style(this, Style{}), kind(this, Kind::Text), link(this, std::nullopt) {}

void RichTextController::refresh()
{
    auto v = view.lock();
    if (!v)
        return;
    // Each value is set only if it differs, so moving the caret through evenly formatted text
    // publishes nothing to the format bar.
    if (!(v->currentStyle() == *style))
        style.set(v->currentStyle());
    if (v->currentKind() != *kind)
        kind.set(v->currentKind());
    if (v->currentLink() != *link)
        link.set(v->currentLink());
}

void RichTextController::clear()
{
    if (auto v = view.lock())
        v->clearFormatting();
}

void RichTextController::type(const std::string& text)
{
    if (auto v = view.lock())
        v->type(text);
}

// The host.

View RichTextEditor(const OverlayTheme& theme, std::string markdown, std::shared_ptr<RichTextController> controller,
                    double minHeight, double maxHeight, std::function<void(const std::string&)> onChange,
                    std::function<void(const std::string&)> onOpenLink)
{
    RichLook look = RichLook::of(theme);
    return Component("RichTextEditor", [look, markdown, controller, minHeight, maxHeight, onChange, onOpenLink](Scope& s) {
        // Component state keeps the one text view across redraws. Its text, caret and undo history
        // would be lost if each run built a new one.
        auto held = s.state(std::shared_ptr<NoteTextView>());
        // The Markdown the owner last gave: only a new one from the owner reloads the text (the
        // owner may keep handing over an older one while the editor runs ahead of it).
        auto given = s.state(std::shared_ptr<std::string>());
        auto revision = s.state(0);
        const Lifetime& life = s.life();
        std::shared_ptr<NoteTextView> view = *held;
        if (!view) {
            view = std::make_shared<NoteTextView>(look);
            view->load(markdown);
            controller->reported = markdown;
            held.set(view);
            given.set(std::make_shared<std::string>(markdown));
        }
        controller->view = view;
        // Assigned on every run so that a changed theme reaches the document, which reads the look
        // through a pointer.
        view->look = look;
        // Each change redraws the editor; the owner hears it as Markdown.
        auto bump = life.guard([revision] { revision.set(*revision + 1); });
        NoteTextView* v = view.get();
        std::weak_ptr<RichTextController> weak = controller;
        // The callbacks are replaced on each run to hold the owner's current functions. They refer
        // to the controller weakly, so the view doesn't keep it alive.
        view->onChange = [weak, onChange, bump](const std::string& md) mutable {
            // Noted before the owner hears of it, so that when the owner hands the same text back
            // it is recognised below as an echo and not loaded again.
            if (auto c = weak.lock())
                c->reported = md;
            if (onChange)
                onChange(md);
            bump();
        };
        view->onSelection = [weak, bump]() mutable {
            if (auto c = weak.lock())
                c->refresh();
            bump();
        };
        view->onLinkRequest = [weak] {
            if (auto c = weak.lock(); c && c->onLinkRequest)
                c->onLinkRequest();
        };
        view->onOpenLink = onOpenLink;
        view->limit = controller->limit;
        view->onFull = [weak] {
            if (auto c = weak.lock(); c && c->onFull)
                c->onFull();
        };
        // Say the text was given as "a" and the editor has reported "ab". Another "a" equals
        // `given` and is ignored, "ab" updates `given` without a load, and "x" differs from both
        // and replaces the text. Reloading on an echo would disturb the caret.
        if (*given && **given != markdown) {
            **given = markdown;
            if (controller->reported != markdown && v->markdown() != markdown) {
                v->load(markdown);
                controller->reported = markdown;
            }
        }
        return RichTextInput(view->shared(), view->hooks(), minHeight, maxHeight);
    });
}

// The format bar.

namespace {

View barButton(const OverlayTheme& theme, View face, bool on, std::string help, std::function<void()> action)
{
    auto plain = ButtonStyle::plain();
    // The content shape makes the full 25 by 24 frame clickable, also where the background is
    // clear. The help text doubles as the accessibility label because the face is just a letter or
    // symbol.
    return Button(face.foreground(on ? theme.accentText : theme.text.opacity(0.8))
                      .frame(25, 24)
                      .background(RoundedRectangle(6, on ? Paint(theme.accent) : Paint(Color::clear())))
                      .contentShape([](Rect r) { return Path::rect(r); }),
                  std::move(action))
        .buttonStyle(plain)
        .help(help)
        .accessibilityLabel(help);
}

} // namespace

View FormatBar(const OverlayTheme& theme, std::shared_ptr<RichTextController> controller)
{
    return Component("FormatBar", [theme, controller](Scope& s) {
        // Observing the controller redraws the bar when refresh() publishes a new style, kind or
        // link.
        s.observe(controller);
        Style style = *controller->style;
        Kind kind = *controller->kind;
        std::weak_ptr<RichTextController> weak = controller;
        auto symbol = [&](std::string name, bool on, std::string help, std::function<void()> action) {
            return barButton(theme, SymbolView(std::move(name)).font(Font::system(11.5, FontWeight::Semibold)), on,
                             std::move(help), std::move(action));
        };
        // The text styles show as a letter in the style they set.
        auto letter = [&](View face, bool on, std::string help, std::function<void()> action) {
            return barButton(theme, std::move(face), on, std::move(help), std::move(action));
        };
        auto label = [&](std::string text, bool on, std::string help, std::function<void()> action) {
            return barButton(theme, Text(std::move(text)).font(Font::system(10.5, FontWeight::Bold, FontDesign::Rounded)), on,
                             std::move(help), std::move(action));
        };
        // Each button looks the view up when clicked rather than when drawn, so a click after the
        // editor has gone does nothing.
        auto toggle = [weak](int bits) {
            return [weak, bits] {
                if (auto c = weak.lock())
                    if (auto v = c->view.lock())
                        v->toggle(Style{bits});
            };
        };
        auto setKind = [weak](Kind k) {
            return [weak, k] {
                if (auto c = weak.lock())
                    if (auto v = c->view.lock())
                        v->setKind(k);
            };
        };
        auto gap = [] { return Rectangle(Color::clear()).frame(6, 1); };
        return HStack(Spacing(2), VAlign::Center, {
                          letter(Text("B").font(Font::system(13, FontWeight::Bold)), style.has(Style::bold),
                                 localized("Bold (Ctrl+B)"), toggle(Style::bold)),
                          letter(Text("I").font(Font::system(13, FontWeight::Medium).withItalic()), style.has(Style::italic),
                                 localized("Italic (Ctrl+I)"), toggle(Style::italic)),
                          letter(Text("U").font(Font::system(13, FontWeight::Medium)).underline(), style.has(Style::underline),
                                 localized("Underline (Ctrl+U)"), toggle(Style::underline)),
                          letter(Text("S").font(Font::system(13, FontWeight::Medium)).strikethrough(),
                                 style.has(Style::strikethrough), localized("Strikethrough (Shift+Ctrl+X)"),
                                 toggle(Style::strikethrough)),
                          gap(),
                          label("H1", kind == Kind::H1, localized("Heading"), setKind(Kind::H1)),
                          label("H2", kind == Kind::H2, localized("Smaller heading"), setKind(Kind::H2)),
                          gap(),
                          symbol("list.bullet", kind == Kind::Bullet, localized("Bullets"), setKind(Kind::Bullet)),
                          symbol("list.number", kind == Kind::Number, localized("Numbers"), setKind(Kind::Number)),
                          gap(),
                          symbol("link", controller->link.get().has_value(), localized("Link (Ctrl+K)"),
                                 [weak] {
                                     // The same callback that Ctrl+K reaches through the text
                                     // view, so both open the link entry the owner supplies.
                                     if (auto c = weak.lock(); c && c->onLinkRequest)
                                         c->onLinkRequest();
                                 }),
                          symbol("eraser", false, localized("Clear formatting"),
                                 [weak] {
                                     if (auto c = weak.lock())
                                         c->clear();
                                 }),
                      });
    });
}

} // namespace ovra
