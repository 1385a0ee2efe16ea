/*
 * Holds the rows of an open list and changes its state as keys and the pointer act on it. The
 * constructor numbers the rows, so an id is an index into rows_, while visible_ holds copies that
 * keep those ids through filtering. handle() passes a key to move(), run() or typed(). Typing
 * narrows visible_ through refilter() in a long list, and jumps to a title by its prefix in a
 * short one. Later highlights go through highlight(), which publishes before it calls the row's
 * onHighlight.
 */
#include "kit/PopupListModel.h"

#include "ui/Text.h"
#include "ui/views/KeyPress.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace ovra {

PopupRow PopupRow::item(std::string title, std::function<void()> action)
{
    PopupRow r;
    r.title = std::move(title);
    r.action = std::move(action);
    return r;
}

PopupRow PopupRow::header(std::string title)
{
    PopupRow r;
    r.kind = Kind::Header;
    r.title = std::move(title);
    return r;
}

PopupRow PopupRow::divider()
{
    PopupRow r;
    r.kind = Kind::Divider;
    return r;
}

namespace {

// Decomposed, marks dropped, every kind of space a plain one, case folded: time formats put a narrow
// no-break space before "PM", which a typed space must find.
icu::UnicodeString searchForm(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    if (U_SUCCESS(status))
        s = nfd->normalize(s, status);
    icu::UnicodeString out;
    // Steps by code point, one or two UTF-16 units at a time, so a surrogate pair is never split.
    // "Café 9" becomes "cafe 9": the accent is a separate mark after decomposition and is dropped
    // here.
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        if (u_isUWhiteSpace(c))
            out.append(UChar32(' '));
        else if (u_charType(c) != U_NON_SPACING_MARK)
            out.append(c);
        i += U16_LENGTH(c);
    }
    return out.foldCase();
}

double rowHeight(const PopupRow& r)
{
    switch (r.kind) {
    case PopupRow::Kind::Item: return PopupListModel::itemHeight;
    case PopupRow::Kind::Header: return PopupListModel::headerHeight;
    case PopupRow::Kind::Divider: return PopupListModel::dividerHeight;
    }
    return 0;
}

double textWidth(const std::string& text, const Font& font)
{
    TextStyle style;
    style.font = font;
    return measureText(text, style).width;
}

} // namespace

bool looselyContains(const std::string& text, const std::string& part)
{
    return searchForm(text).indexOf(searchForm(part)) >= 0;
}

// One character outside these classes rejects the whole text. Empty text passes, which is why
// typed() tests for it separately.
bool isTypeable(const std::string& text)
{
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        if (!u_isalnum(c) && !u_ispunct(c) && !u_isUWhiteSpace(c))
            return false;
        i += U16_LENGTH(c);
    }
    return true;
}

PopupListModel::PopupListModel(std::vector<PopupRow> rows, Font font) : rows_(std::move(rows))
{
    int items = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        PopupRow& r = rows_[i];
        // highlight(), handle() and run() index rows_ by id, so rows_ must keep its order and
        // length from here on.
        r.id = int(i);
        items += r.kind == PopupRow::Kind::Item;
        hasChecks_ = hasChecks_ || r.checked;
        // The first checked, enabled item starts highlighted. The field is set directly, so no
        // onHighlight runs while the list is being built.
        if (!highlighted_ && r.checked && r.selectable())
            highlighted_ = r.id;
    }
    // Disabled items count, headers and dividers don't: 12 items give type-ahead, 13 give a
    // filter.
    filterable_ = items > filterThreshold;
    visible_ = rows_;
    double widest = 0;
    for (const PopupRow& r : rows_) {
        if (r.kind == PopupRow::Kind::Header) {
            std::string upper;
            icu::UnicodeString::fromUTF8(r.title).toUpper().toUTF8String(upper);
            widest = std::max(widest, textWidth(upper, Font::system(10.5, FontWeight::Semibold)) * 1.12 + 16);
        } else if (r.kind == PopupRow::Kind::Item) {
            // The row's insets (8 a side), the spacer at its end (12) and the stack's spacing before it (8).
            double w = textWidth(r.title, r.font.value_or(font)) * (r.font ? 1.2 : 1.06) + 16 + 12 + 8;
            // One checked row anywhere widens each item by 20. In such a list a 100 pt title in
            // the list font with an icon comes to 106 + 36 + 20 + 24 = 186.
            w += (hasChecks_ ? 20 : 0) + (r.icon ? 24 : 0) + (r.dot ? 24 : 0);
            widest = std::max(widest, w);
        }
    }
    width_ = std::clamp(std::ceil(widest), 160.0, 330.0);
}

double PopupListModel::height(const std::vector<PopupRow>& rows)
{
    double h = 0;
    for (const PopupRow& r : rows)
        h += rowHeight(r);
    return h;
}

// Adds up row heights until y falls above a bottom edge, which itself belongs to the next row:
// with two items, 27.9 is the first and 28 the second. Headers, dividers and disabled items give
// none, as does a y past the last row.
std::optional<int> PopupListModel::row(double y) const
{
    double bottom = 0;
    for (const PopupRow& r : visible_) {
        bottom += rowHeight(r);
        if (y < bottom)
            return r.selectable() ? std::optional<int>(r.id) : std::nullopt;
    }
    return std::nullopt;
}

void PopupListModel::highlight(std::optional<int> id)
{
    // An unchanged id stops here, so a pointer moving within one row doesn't run its callback
    // again.
    if (id == highlighted_)
        return;
    highlighted_ = id;
    publishChange();
    if (id && *id >= 0 && std::size_t(*id) < rows_.size())
        if (const auto& fn = rows_[std::size_t(*id)].onHighlight)
            fn();
}

void PopupListModel::clearHighlight()
{
    if (!highlighted_)
        return;
    highlighted_.reset();
    publishChange();
}

// Steps through the selectable visible rows and stops at the ends instead of wrapping. With ids 1,
// 2, 4 and 2 highlighted, move(1) gives 4, and another move(1) stays on 4.
void PopupListModel::move(int step)
{
    std::vector<int> selectable;
    for (const PopupRow& r : visible_)
        if (r.selectable())
            selectable.push_back(r.id);
    if (selectable.empty())
        return;
    auto at = highlighted_ ? std::find(selectable.begin(), selectable.end(), *highlighted_) : selectable.end();
    int next;
    if (at != selectable.end())
        next = selectable[std::size_t(std::clamp(int(at - selectable.begin()) + step, 0, int(selectable.size()) - 1))];
    else
        next = step < 1 ? selectable.back() : selectable.front();
    highlight(next);
    // Rises even when the highlight stayed at an end. highlight() leaves it alone, so observers
    // can tell key moves from pointer moves.
    ++keyboardMove_;
    publishChange();
}

void PopupListModel::updateVisible()
{
    if (!filterable_ || query_.empty()) {
        visible_ = rows_;
        return;
    }
    visible_.clear();
    // A filtered list keeps only items; disabled ones stay visible but can't be highlighted by the
    // keys.
    for (const PopupRow& r : rows_)
        if (r.kind == PopupRow::Kind::Item && looselyContains(r.title, query_))
            visible_.push_back(r);
}

// Keeps the highlight while its row still matches, else moves it to the first selectable match, or
// clears it when there is none.
void PopupListModel::refilter()
{
    updateVisible();
    std::optional<int> first;
    bool stillThere = false;
    for (const PopupRow& r : visible_)
        if (r.selectable()) {
            if (!first)
                first = r.id;
            stillThere = stillThere || r.id == highlighted_;
        }
    if (!first)
        highlight(std::nullopt);
    else if (!stillThere)
        highlight(first);
    ++keyboardMove_;
    publishChange();
}

void PopupListModel::run(int id)
{
    // Copied because close() may destroy this model along with rows_; after that call only the
    // local copy may be used.
    PopupRow r = rows_[std::size_t(id)];
    close(); // closes (and may destroy the popup's content) before the item runs
    if (r.action)
        r.action();
}

bool PopupListModel::handle(const KeyPress& key)
{
    switch (key.key) {
    case keys::Return:
    case keys::Enter:
        if (highlighted_ && rows_[std::size_t(*highlighted_)].selectable())
            run(*highlighted_);
        return true;
    case keys::Backspace:
        if (!query_.empty()) {
            icu::UnicodeString q = icu::UnicodeString::fromUTF8(query_);
            // Removes one whole code point, so an emoji stored as two units goes in one press.
            q.remove(q.moveIndex32(q.length(), -1));
            // toUTF8String() appends, so the old text has to go first.
            query_.clear();
            q.toUTF8String(query_);
            refilter();
        }
        return true;
    case keys::Down: move(1); return true;
    case keys::Up: move(-1); return true;
    case keys::Space:
        // In a filterable list a space is query text and goes on to typed(); in a short list it
        // runs the highlighted item like Return.
        if (!filterable_) {
            if (highlighted_ && rows_[std::size_t(*highlighted_)].selectable())
                run(*highlighted_);
            return true;
        }
        break;
    default: break;
    }
    return typed(key);
}

bool PopupListModel::typed(const KeyPress& key)
{
    if (key.modifiers & keys::CommandOrControl)
        return false;
    if (key.text.empty() || !isTypeable(key.text))
        return false;
    if (filterable_) {
        query_ += key.text;
        refilter();
        return true;
    }
    SystemTime now = MainLoop::main().now();
    // The pause is measured from the previous key. "s" then "a" half a second later looks for
    // "sa"; a full second later it looks for "a" alone.
    if (!lastTyped_ || std::chrono::duration<double>(now - *lastTyped_).count() > typeAheadPause)
        query_.clear();
    lastTyped_ = now;
    query_ += key.text;
    icu::UnicodeString prefix = icu::UnicodeString::fromUTF8(query_).toLower();
    // The first match from the top wins. Case is ignored but accents count here, unlike in the
    // filter. Without a match the highlight stays and the key is still consumed.
    for (const PopupRow& r : rows_)
        if (r.selectable() && icu::UnicodeString::fromUTF8(r.title).toLower().startsWith(prefix)) {
            highlight(r.id);
            ++keyboardMove_;
            break;
        }
    publishChange();
    return true;
}

} // namespace ovra
