#pragma once

#include "board/NoteMarkdown.h"
#include "platform/Color.h"
#include "themes/OverlayTheme.h"
#include "ui/Font.h"
#include "ui/views/Forward.h"
#include "ui/views/RichTextInput.h"
#include "ui/views/State.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The fonts and colours of the note editor, from a theme.
struct RichLook {
    // The theme's body font, which every line's font is a size and weight of.
    Font body = Font::system(13);
    Color text = Color::black();
    Color accent = Color::black();

    static RichLook of(const OverlayTheme& theme);
    Font font(NoteMarkdown::Kind kind, NoteMarkdown::Style style) const;
    // Everything a run shows for its meaning.
    RichFormat attributes(NoteMarkdown::Kind kind, NoteMarkdown::Style style, bool link) const;
};

// The list markers: "•" for bullets, "N." for numbered lines (counted up through the numbered
// lines directly above).
namespace RichLayoutManager {
std::optional<RichMarker> marker(const RichLook& look, NoteMarkdown::Kind kind, int number);
int number(int paragraphStart, const RichTextDocument& document);
} // namespace RichLayoutManager

// The note body's text: its meanings, the formatting commands and the input rules (line shortcuts,
// Return and Backspace on list and heading lines, paste, link clicks, the editor's own keys).
class NoteTextView {
public:
    explicit NoteTextView(RichLook look);

    static constexpr const char* clipboardType = "application/x-ovra-note";

    RichLook look;
    std::function<void(const std::string& markdown)> onChange;
    std::function<void()> onSelection;
    std::function<void()> onLinkRequest;
    std::function<void(const std::string& url)> onOpenLink;
    // At most this many characters of Markdown (none: no limit); typing and pasting stop there
    // and say so through `onFull`.
    std::size_t limit = 0;
    std::function<void()> onFull;

    void load(const std::string& markdown);
    std::vector<NoteMarkdown::Block> blocks() const;
    std::string markdown() const;

    NoteMarkdown::Kind currentKind() const;
    NoteMarkdown::Style currentStyle() const;
    std::optional<std::string> currentLink() const;

    void toggle(NoteMarkdown::Style style);
    void setKind(NoteMarkdown::Kind kind);
    void setLink(const std::optional<std::string>& link);
    void clearFormatting();

    // Input rules; each answers whether it took the input.
    bool key(const KeyPress& key);
    void typed(const std::string& text);
    bool insertNewline();
    bool deleteBackward();
    bool paste(const RichPaste& paste);
    bool clickedOnLink(const std::string& link);
    // Types text as if from the keyboard: line feeds are Return.
    void type(const std::string& text);

    RichTextDocument& document() { return *document_; }
    const RichTextDocument& document() const { return *document_; }
    const std::shared_ptr<RichTextDocument>& shared() const { return document_; }
    RichTextHooks hooks();

private:
    void selectionChanged();
    // Inserts text as typed, unless the body would pass the limit.
    bool insertTyped(const std::string& text);
    bool fits(std::size_t extra) const;
    // The Markdown of one revision of the document and its length in characters: a keystroke reads
    // it before its edit (the limit) and after (the report).
    struct Written {
        std::uint64_t revision = 0;
        std::string markdown;
        std::size_t characters = 0;
    };
    Written& written() const;
    // Each paragraph's line as last written, under the paragraph's stamp: a keystroke writes again
    // only the paragraph it changed.
    struct KeptLine {
        std::uint64_t stamp = 0;
        NoteMarkdown::Line line;
    };
    std::shared_ptr<RichTextDocument> document_;
    mutable std::optional<Written> written_;
    mutable std::vector<KeptLine> lines_;
    // The paragraph the document last asked what it shows, with its line.
    struct LastWriting {
        NoteMarkdown::Block block;
        NoteMarkdown::Line line;
    };
    std::optional<LastWriting> lastWriting_;
    bool loading_ = false;
    int lastPosition_ = -1, lastAnchor_ = -1;
};

// What the format bar and the note sheet see of the editor: the style, kind and link at the caret,
// and the way to its text view.
class RichTextController : public Observable {
public:
    RichTextController();

    std::weak_ptr<NoteTextView> view;
    Published<NoteMarkdown::Style> style;
    Published<NoteMarkdown::Kind> kind;
    Published<std::optional<std::string>> link;
    std::function<void()> onLinkRequest;
    std::optional<std::string> reported;
    std::size_t limit = 0;
    std::function<void()> onFull;

    void refresh();
    void clear();
    void type(const std::string& text);
};

// The note body editor: loads the Markdown, hands every change back as Markdown, grows from
// `minHeight` to `maxHeight` and then scrolls.
View RichTextEditor(const OverlayTheme& theme, std::string markdown, std::shared_ptr<RichTextController> controller,
                    double minHeight, double maxHeight, std::function<void(const std::string&)> onChange,
                    std::function<void(const std::string&)> onOpenLink);

// The formatting buttons over the editor, lit by what the controller reports.
View FormatBar(const OverlayTheme& theme, std::shared_ptr<RichTextController> controller);

} // namespace ovra
