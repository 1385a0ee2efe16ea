#pragma once

#include "platform/Color.h"
#include "ui/Font.h"
#include "ui/views/KeyPress.h"
#include "ui/views/ViewValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// Rich text by meaning: a style integer and an optional link per character, a kind per paragraph.
// What it looks like comes from a look callback and is rebuilt after every edit, never edited.
struct RichRun {
    std::string text;
    int style = 0;
    std::optional<std::string> link;
    bool operator==(const RichRun&) const = default;
};
struct RichParagraph {
    int kind = 0;
    std::vector<RichRun> runs;
    bool operator==(const RichParagraph&) const = default;
};

// How a meaning is drawn.
struct RichFormat {
    Font font = Font::system(13);
    Color color = Color::black();
    bool underline = false;
    bool strikethrough = false;
    double indent = 0;           // of the whole paragraph
    double lineSpacing = 0;      // added between its lines
    double paragraphSpacing = 0; // added below it
};

// A marker drawn in a paragraph's indent, ending `gap` points before it, on its first baseline.
struct RichMarker {
    std::string text;
    Font font = Font::system(13);
    Color color = Color::black();
    double gap = 6;
};

// What a paste offers, first found: the editor's own text (as its owner wrote it on copy), rich
// runs read from HTML (line breaks as "\n"), or plain text.
struct RichPaste {
    std::optional<std::string> own;
    std::vector<RichRun> runs;
};

// The editing model behind a rich editor: the text and its meanings, the caret and selection, the
// typing attributes and the undo history. Positions count the editor's text units (UTF-16); each
// paragraph ends in one separator unit except the last. Every edit is one undo step (commands that
// join with `group` too), rebuilt from its meaning inside that step, then reported by `onChange`.
class RichTextDocument {
public:
    RichTextDocument();
    ~RichTextDocument();
    RichTextDocument(const RichTextDocument&) = delete;
    RichTextDocument& operator=(const RichTextDocument&) = delete;

    std::function<RichFormat(int kind, int style, bool link)> look;
    // Links that may stay in the text; others lose their link (their text stays).
    std::function<bool(const std::string& link)> keepLink;
    // What a paragraph's meaning shows as: runs over the same text with the style and link that
    // are drawn (none: drawn as held). The meaning stays as typed; what shows is rebuilt inside
    // each edit, so it comes and goes with the edit's undo step.
    std::function<std::vector<RichRun>(int kind, const std::vector<RichRun>& runs)> shown;
    std::function<void()> onChange;    // the text or a meaning changed (not by `load`)
    std::function<void()> onSelection; // the caret, the selection or the typing attributes changed

    // Replaces everything and starts a fresh undo history; the caret goes to the end.
    void load(const std::vector<RichParagraph>& paragraphs);
    std::vector<RichParagraph> paragraphs() const;
    // The paragraphs from `from` to `to`, cut there.
    std::vector<RichParagraph> paragraphs(int from, int to) const;
    // The paragraph at an index (0 is the first), whole.
    RichParagraph paragraph(int index) const;
    // A stamp per paragraph, in order: it changes whenever the paragraph's kind, text, styles or
    // links do, and no two paragraphs ever get the same one, so what is read off a paragraph can be
    // kept under its stamp.
    std::vector<std::uint64_t> paragraphStamps() const;

    int length() const; // all units, separators included
    int position() const;
    int anchor() const;
    int selectionStart() const { return std::min(position(), anchor()); }
    int selectionEnd() const { return std::max(position(), anchor()); }
    bool hasSelection() const { return position() != anchor(); }
    void setSelection(int anchor, int position);

    struct Span {
        int start = 0;
        int length = 0; // without the separator
        int end() const { return start + length; }
    };
    Span paragraphAt(int position) const;
    // From the start of the paragraph holding `from` to the end of the one holding `to`.
    Span paragraphsCovering(int from, int to) const;
    int paragraphIndexAt(int position) const;
    int kindAt(int position) const; // the kind of the paragraph holding it
    int styleAt(int position) const; // the character at it; 0 past the end
    std::optional<std::string> linkAt(int position) const;
    std::optional<std::string> shownLinkAt(int position) const; // the link drawn there, which a click opens
    // The paragraphs as drawn.
    std::vector<RichParagraph> shownParagraphs() const;
    std::string text(int from, int to) const; // separators as "\n"
    // The runs of equal style and link between two positions (separators skipped).
    struct Range {
        int start = 0;
        int length = 0;
        int style = 0;
        std::optional<std::string> link;
    };
    std::vector<Range> runs(int from, int to) const;

    int typingKind() const { return typingKind_; }
    int typingStyle() const { return typingStyle_; }
    const std::optional<std::string>& typingLink() const { return typingLink_; }
    void setTyping(int kind, int style, std::optional<std::string> link);

    // Edits.
    void insertText(const std::string& text); // over the selection, with the typing style and link
    void insertRuns(const std::vector<RichRun>& runs); // over the selection; "\n" splits paragraphs
    void insertParagraph();                     // the new paragraph keeps the kind
    void deletePrevious(bool word = false);
    void deleteNext();
    void remove(int from, int to);
    void mapStyle(int from, int to, const std::function<int(int)>& change);
    void setLink(int from, int to, const std::optional<std::string>& link);
    void setKind(int from, int to, int kind); // every paragraph the range touches
    void setStyleAndLink(int from, int to, int style, const std::optional<std::string>& link);
    // Runs `edits` as one undo step.
    void group(const std::function<void()>& edits);
    void undo();
    void redo();
    // Changes with every edit, undo, redo and load (inside a group too): what is read off the
    // text can be kept while it stays.
    std::uint64_t revision() const;

    // For the view.
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
    int typingKind_ = 0, typingStyle_ = 0;
    std::optional<std::string> typingLink_;
};

// What the editor asks its owner before doing the usual thing; each hook returns true when it
// handled the input.
struct RichTextHooks {
    std::function<bool(const KeyPress&)> key;          // any key, before editing
    std::function<void(const std::string& text)> typed; // after typed text went in
    std::function<bool(const RichPaste&)> paste;
    // The selection as the editor's own clipboard text, and as plain text; none keeps the clipboard.
    std::function<std::optional<std::string>()> copyOwn;
    std::function<bool(const std::string& link)> clickLink;
    std::function<std::optional<RichMarker>(int paragraphStart)> marker;
};

// Puts the owner's text and a plain copy on the clipboard (the own text under `ownMime`).
void richClipboardWrite(const std::string& ownMime, const std::string& own, const std::string& plain);
// Reads the clipboard as a paste: the own text first, then HTML (at most 1 MiB, parsed but never laid
// out, so nothing it names loads), then plain text with CR, CRLF, U+2028 and U+2029 as line feeds and
// other controls but tab, and U+FFFC, dropped.
std::optional<RichPaste> richClipboardRead(const std::string& ownMime);
// The same reading of HTML and of plain text, for tests and drops.
std::vector<RichRun> richRunsFromHtml(const std::string& html);
std::string richPlainText(const std::string& text);

// The editor: grows with its text from `minHeight` to `maxHeight`, then scrolls; the caret doesn't
// blink. Keys, paste and link clicks go through the hooks first.
View RichTextInput(std::shared_ptr<RichTextDocument> document, RichTextHooks hooks, double minHeight, double maxHeight);

} // namespace ovra
