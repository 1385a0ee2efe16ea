/*
 * Draws one note of the board as a card with a hover tool bar and a context menu, and supplies the
 * colour and label menus. Hover and press are component state that alters only the look; each edit
 * goes to the store by the note's id, and the card does not change its own copy of the note. The
 * card is held by a shared pointer, so the build closure and the context menu use one copy. Plates
 * and borders come from a per-thread cache that the cards have in common.
 */
#include "board-views/NoteCard.h"

#include "board-views/BoardFont.h"
#include "board-views/BoardMetrics.h"
#include "board-views/BoardMotion.h"
#include "board-views/BoardPalette.h"
#include "board-views/NoteCardBody.h"
#include "kit/OvraPicker.h"
#include "platform/Localized.h"
#include "ui/views/View.h"

#include <memory>

namespace ovra {

namespace {

// Dark text means a light board behind it.
bool lightLook(const OverlayTheme& theme) { return luminance(theme.text) < 0.5; }

OvraMenuItem menuItem(std::string title, std::string icon, std::function<void()> action)
{
    PopupRow row = PopupRow::item(std::move(title), std::move(action));
    row.icon = std::move(icon);
    return {std::move(row)};
}

Path cardShape(Rect r) { return ContinuousRoundedRect(r, 12); }

// A card's plate and border for a colour: the cards of a grid share a few colours, so each is made
// once and handed out again as the same view.
struct CardFaces {
    // Plates and borders are kept apart, as one colour may be asked for as both. A linear search
    // will do for so few entries.
    std::vector<std::pair<Color, View>> plates, borders;

    static View find(std::vector<std::pair<Color, View>>& made, const Color& c, View (*make)(const Color&))
    {
        for (const auto& [key, view] : made)
            if (key == c)
                return view;
        // Bounds the cache: a lit card has other opacities than an unlit one, and each theme
        // brings its own colours. At 64 entries the list is emptied before the next is made; views
        // handed out earlier were returned by value and do not point into it.
        constexpr std::size_t keptColours = 64;
        if (made.size() >= keptColours)
            made.clear();
        made.emplace_back(c, make(c));
        return made.back().second;
    }
    View plate(const Color& c)
    {
        return find(plates, c, [](const Color& fill) {
            // The whole rectangle takes clicks, the corners outside the rounded shape included.
            return ShapeView(cardShape, fill).contentShape([](Rect r) { return Path::rect(r); });
        });
    }
    View border(const Color& c)
    {
        return find(borders, c, [](const Color& line) { return StrokeBorder(cardShape, line); });
    }
};

} // namespace

// The card reports its frame in the grid's coordinate space under this key, so a reader must build
// the key with this same function.
std::string NoteFrameKey(const std::string& id) { return "noteFrame:" + id; }

ButtonStyle PressReporting(Binding<bool> pressed)
{
    // The style draws the label unchanged and only passes the pressed state on. The comparison
    // spares a write, and with it the binding's animation, when the value is already there.
    return [pressed](const ButtonConfiguration& c) {
        bool now = c.pressed;
        return c.label.onChange(now ? "1" : "0", [pressed, now] {
            if (pressed.get() != now)
                pressed.set(now);
        });
    };
}

NoteCard::NoteCard(BoardContext ctx, BoardStore::Note note, bool hidden, std::function<void()> open)
    : ctx(std::move(ctx)), note(std::move(note)), hidden(hidden), open(std::move(open))
{
}

bool NoteCard::operator==(const NoteCard& other) const { return drawsAs(other.ctx, other.note, other.hidden); }

// Tells whether a card made from these values would look the same. `lookKey` stands for the theme,
// and `open` takes no part because std::function objects cannot be compared, so a new callback
// alone does not make two cards differ.
bool NoteCard::drawsAs(const BoardContext& c, const BoardStore::Note& n, bool h) const
{
    return note == n && hidden == h && ctx.live == c.live && ctx.lookKey == c.lookKey && ctx.tags == c.tags;
}

// `full` is for the context menu. The tool bar's "More" menu leaves out pinning and archiving,
// which have their own buttons beside it. The actions hold the store and the id rather than this
// card, so they do not depend on it living on.
std::vector<OvraMenuItem> NoteCard::menuItems(bool full) const
{
    BoardStore* store = &ctx.board();
    std::string id = note.id;
    std::vector<OvraMenuItem> out;
    if (full) {
        if (note.archived) {
            out.push_back(menuItem(localized("Unarchive"), "tray.and.arrow.up", [store, id] { store->unarchiveNote(id); }));
        } else {
            // The title follows the card's copy of the note, but the action flips the value the
            // store passes in, so it works on the current state.
            bool pinned = note.pinned;
            out.push_back(menuItem(pinned ? localized("Unpin") : localized("Pin"), pinned ? "pin.slash" : "pin",
                                   [store, id] { store->updateNote(id, [](BoardStore::Note& n) { n.pinned = !n.pinned; }); }));
            out.push_back(menuItem(localized("Archive"), "archivebox", [store, id] { store->archiveNote(id); }));
        }
        out.push_back({PopupRow::divider()});
    }
    // The edit refers to `label` without copying it, which relies on updateNote running the edit
    // before it returns. The same holds for the colour's `key` in the tool bar.
    for (auto& row : ctx.labelItems(note.labels, [store, id](const std::string& label) {
             store->updateNote(id, [&label](BoardStore::Note& n) { n.labels = BoardStore::toggled(n.labels, label); });
         }))
        out.push_back(std::move(row));
    out.push_back({PopupRow::divider()});
    // Counts what the note would yield: none gives "Turn into a task" greyed out, one gives the
    // same title enabled, three gives "Turn into 3 tasks".
    std::size_t n = BoardStore::tasks(note).size();
    OvraMenuItem convert = menuItem(n < 2 ? localized("Turn into a task") : localized("Turn into {} tasks", std::to_string(n)),
                                    "checkmark.circle", [store, id] { store->convertNoteToTasks(id); });
    convert.row.enabled = n > 0;
    out.push_back(std::move(convert));
    OvraMenuItem remove = menuItem(localized("Delete"), "trash", [store, id] { store->deleteNote(id); });
    remove.row.destructive = true;
    out.push_back(std::move(remove));
    return out;
}

// The clickable area is the full 24 by 22 frame and not just the glyph. The help text doubles as
// the accessibility label, as the button shows no words.
View NoteCard::tool(std::string symbol, std::string help, std::function<void()> action) const
{
    return Button(SymbolView(std::move(symbol))
                      .font(Font::system(11, FontWeight::Semibold))
                      .opacity(0.75)
                      .frame(24, 22)
                      .contentShape([](Rect r) { return Path::rect(r); }),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain())
        .help(help)
        .accessibilityLabel(help);
}

View NoteCard::tools() const
{
    const OverlayTheme& theme = ctx.theme;
    BoardStore* store = &ctx.board();
    std::string id = note.id;
    Views items;
    // An archived note offers only its way back and the "More" menu; pinning and colour are for
    // notes on the board.
    if (note.archived) {
        items.push_back(tool("tray.and.arrow.up", localized("Unarchive"), [store, id] { store->unarchiveNote(id); }));
    } else {
        items.push_back(tool(note.pinned ? "pin.slash" : "pin", note.pinned ? localized("Unpin") : localized("Pin"),
                             [store, id] { store->updateNote(id, [](BoardStore::Note& n) { n.pinned = !n.pinned; }); }));
        items.push_back(ColorMenu(theme, note.color, [store, id](const std::string& key) {
            store->updateNote(id, [&key](BoardStore::Note& n) { n.color = key; });
        }));
        items.push_back(tool("archivebox", localized("Archive"), [store, id] { store->archiveNote(id); }));
    }
    // The row builder can be called after this method has returned, so it holds its own copy of
    // the card.
    NoteCard self = *this;
    items.push_back(OvraMenuButton(theme, true, [self] { return self.menuItems(false); },
                                   [](bool open) {
                                       return SymbolView("ellipsis")
                                           .font(Font::system(11, FontWeight::Bold))
                                           .opacity(open ? 1 : 0.75)
                                           .frame(24, 22);
                                   })
                        .fixedSize()
                        .help(localized("More"))
                        .accessibilityLabel(localized("More")));
    StrokeStyle line;
    auto capsule = [](Rect r) { return Path::capsule(r); };
    return HStack(Spacing(2), VAlign::Center, std::move(items))
        .padding(Edge::Horizontal, 3)
        .background(ShapeView(capsule, BoardPalette::plate(note.color, theme)))
        .overlay(StrokeBorder(capsule, theme.text.opacity(0.12), line));
}

// Copies the card into shared ownership. A caller that already has a shared card can use the other
// overload and spare the copy.
View NoteCard::body() const { return body(std::make_shared<const NoteCard>(*this)); }

View NoteCard::body(std::shared_ptr<const NoteCard> shared)
{
    return Component("NoteCard", [shared](Scope& s) {
        const NoteCard& self = *shared;
        const BoardContext& ctx = self.ctx;
        const OverlayTheme& theme = ctx.theme;
        const BoardStore::Note& note = self.note;
        auto hover = s.state(false);
        auto pressed = s.state(false);
        // A card that is not live still records the pointer but does not light up, so it gets
        // neither tool bar nor shadow.
        bool lit = *hover && ctx.live;
        BoardStore* store = &ctx.board();
        std::string id = note.id;

        // Left empty on a card that is not live, so its check boxes have nothing to call.
        std::function<void(const std::string&)> tick;
        if (ctx.live)
            tick = [store, id](const std::string& item) {
                // Looks the item up by id in the stored note, since the list may have changed
                // after this card was drawn. If the list or the item is gone, nothing is flipped.
                store->updateNote(id, [&item](BoardStore::Note& n) {
                    if (!n.items)
                        return;
                    for (auto& i : *n.items)
                        if (i.id == item) {
                            i.done = !i.done;
                            return;
                        }
                });
            };
        View content = NoteCardBody(theme, note, ctx.names(note.labels), tick).body();

        // One cache per thread serves every card built there and needs no lock.
        thread_local CardFaces faces;
        std::optional<Color> tint = BoardPalette::color(note.color);
        // Hovering adds 0.07 to the plate's opacity. A coloured note goes from 0.32 to 0.39 on a
        // light look and from 0.24 to 0.31 on a dark one; a note without a colour goes from a
        // clear plate to 0.07 of the text colour.
        double raise = lit ? 0.07 : 0;
        Color plate = tint ? tint->opacity(raise + (lightLook(theme) ? 0.32 : 0.24)) : theme.text.opacity(raise);
        Color border = tint ? tint->opacity(lit ? 0.85 : 0.5) : theme.text.opacity(lit ? 0.42 : 0.18);
        std::string label = note.title.empty() ? localized("Note") : note.title;
        // The plate is the tap's label: one shape beneath the content takes the clicks and draws.
        // A press animates what it changes as it is set: no animation modifier waits for it.
        Binding<bool> pressing{[pressed] { return *pressed; },
                               [pressed](bool now) { withAnimation(BoardMotion::press(), [&] { pressed.set(now); }); }};
        View tap = Button(faces.plate(plate), self.open)
                       .buttonStyle(PressReporting(pressing))
                       .accessibilityLabel(label);
        // The border, and the tool bar over it while lit: one stack, in which the border keeps its
        // node (and the motion of its colour) as the bar comes and goes.
        Views front{faces.border(border)};
        // The bar is built only while lit, so the cards at rest do without its buttons and menus.
        // It fades in while moving up by 4.
        if (lit)
            front.push_back(self.tools().padding(5).transition(Transition::opacity().combined(Transition::offset({0, 4}))));
        // The tap goes behind the content and the border in front, so a check box in the content
        // gets its click before the plate does.
        View card = content.background(tap).overlay(ZStack(std::move(front), Alignment::bottomTrailing()),
                                                    Alignment::bottomTrailing());
        View shadow = lit ? ShapeView(cardShape, Color::black().opacity(lightLook(theme) ? 0.16 : 0.32))
                                .padding(1)
                                .blur(7)
                                .offset(0, 3)
                                .transition(Transition::opacity())
                          : EmptyView();
        // The shadow is attached before the scale, so it shrinks with the pressed card. The
        // animation is keyed to `lit` and thus covers hovering; the press brings its own through
        // `pressing`.
        card = card.background(shadow)
                   .scaleEffect(*pressed ? 0.985 : 1)
                   .onHover([hover](bool h) {
                       if (h != *hover)
                           hover.set(h);
                   })
                   .animation(BoardMotion::hover(), lit);
        // The menu's closure shares ownership of the card, so the rows can be made after this
        // build is over.
        card = BoardMenu(card, ctx.live, theme, [shared] { return shared->menuItems(true); });
        // Hidden (its sheet open), the card draws and takes nothing; shown, it needs no layer of its own here.
        return card.hidden(self.hidden)
            .accessibilityHidden(self.hidden)
            .framePreference(NoteFrameKey(id), CoordinateSpace::named(NotesGridSpace));
    });
}

// `pick` receives the palette's key and not the translated name, and that key is what a note
// stores. The rows are made on request, but the check mark shows the `selected` given here, so a
// caller passes the current colour with each build.
View ColorMenu(const OverlayTheme& theme, std::string selected, std::function<void(const std::string&)> pick)
{
    return OvraMenuButton(theme, false,
                          [selected, pick] {
                              std::vector<OvraMenuItem> rows;
                              for (const auto& [key, name] : BoardPalette::names()) {
                                  std::string k = key;
                                  PopupRow row = PopupRow::item(localized(name), [pick, k] { pick(k); });
                                  // The default colour gets an outline, the others a filled
                                  // circle.
                                  row.icon = key == "default" ? "circle" : "circle.fill";
                                  row.checked = key == selected;
                                  rows.push_back({std::move(row)});
                              }
                              return rows;
                          },
                          [](bool open) {
                              return SymbolView("paintpalette")
                                  .font(Font::system(11, FontWeight::Semibold))
                                  .opacity(open ? 1 : 0.75)
                                  .frame(24, 22);
                          })
        .fixedSize()
        .help(localized("Colour"))
        .accessibilityLabel(localized("Colour"));
}

View LabelMenu(const OverlayTheme& theme, std::vector<BoardStore::Tag> tags, std::vector<std::string> selected,
               std::function<void(const std::string&)> toggle)
{
    // Looks only at the selection, so the icon is filled even if a selected id has no label in
    // `tags`.
    bool any = !selected.empty();
    return OvraMenuButton(theme, false,
                          [tags, selected, toggle] {
                              std::vector<OvraMenuItem> rows;
                              // One disabled row explains the lack of labels, where an empty menu
                              // would show nothing.
                              if (tags.empty()) {
                                  PopupRow row = PopupRow::item(localized("No labels yet"), {});
                                  row.enabled = false;
                                  rows.push_back({std::move(row)});
                                  return rows;
                              }
                              for (const auto& t : tags) {
                                  std::string id = t.id;
                                  PopupRow row = PopupRow::item(t.name, [toggle, id] { toggle(id); });
                                  row.icon = "tag";
                                  // Matched by id, so two labels of the same name are checked
                                  // separately.
                                  row.checked = std::find(selected.begin(), selected.end(), id) != selected.end();
                                  rows.push_back({std::move(row)});
                              }
                              return rows;
                          },
                          [theme, any](bool open) { return BoardIcon(theme, any ? "tag.fill" : "tag", open, 26); })
        .fixedSize()
        .help(localized("Labels"))
        .accessibilityLabel(localized("Labels"));
}

} // namespace ovra
