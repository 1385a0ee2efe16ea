/*
 * Builds the label panel as one component: a list with a row per label, and below it a row for a
 * new one. Each build reads the labels afresh from the store it observes, while unsaved typing
 * stays in component state, keyed by label id, until Save or the field's submit hands it over.
 * Deleting takes two steps: the trash button only notes the id, which turns that row into a
 * question, and its Delete button calls the store.
 */
#include "board-views/LabelManager.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "board/BoardText.h"
#include "platform/Localized.h"
#include "platform/MainLoop.h"
#include "ui/views/ControlTint.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <algorithm>
#include <map>
#include <optional>

namespace ovra {

namespace {

// Decides only when the notice at the bottom shows; whether a new name is taken is told by
// addTag's result.
constexpr std::size_t labelLimit = 50;
// A row is 28 high with 4 between rows, hence a step of 32. Three labels get 96 and eight get 256;
// from nine on (288) the list stays at 260 and scrolls.
constexpr double rowStep = 32, listMax = 260;

} // namespace

LabelManager::LabelManager(OverlayTheme theme, BoardStore& store) : theme(std::move(theme)), store(store) {}

double LabelManager::listHeight(std::size_t labels) { return std::min(rowStep * double(labels), listMax); }

View LabelManager::body() const
{
    // The build closure holds a copy of the panel, so it does not need this object to live on. The
    // copy still refers to the same store, which must outlive the component.
    LabelManager self = *this;
    return Component("LabelManager", [self](Scope& s) {
        const OverlayTheme& theme = self.theme;
        BoardStore* store = &self.store;
        s.observe(observing(*store));
        auto newName = s.state(std::string());
        // Has an entry for a label once its field is edited; a label without one shows its stored
        // name.
        auto names = s.state(std::map<std::string, std::string>());
        auto deleting = s.state(std::optional<std::string>());
        auto adding = s.state(false);
        // Wraps both the appear handler and the callback it posts, since the posted one runs on a
        // later turn of the main loop, when the panel may be closed already.
        const Lifetime& life = s.life();

        std::vector<BoardStore::Tag> tags = store->tags();
        // A refused name stays in the field; an accepted one clears it and asks for the focus
        // again, so several labels can be typed in a row.
        auto add = [store, newName, adding] {
            if (!store->addTag(*newName))
                return;
            newName.set(std::string());
            adding.set(true);
        };

        Views rows;
        for (const auto& tag : tags) {
            std::string id = tag.id;
            Views line{SymbolView("tag").font(Font::system(11, FontWeight::Semibold)).opacity(0.6).frame(16, std::nullopt)};
            // The question takes the field's place but leaves `names` alone, so Cancel brings back
            // a half-typed name.
            if (*deleting == id) {
                line.push_back(Text(localized("Delete “{}”?", tag.name))
                                   .lineLimit(1)
                                   .frame(Frame{.maxW = infinity, .alignment = Alignment::leading()}));
                line.push_back(Button(localized("Cancel"), [deleting] { deleting.set(std::nullopt); })
                                   .buttonStyle(SmallThemedButtonStyle(theme, false, false)));
                line.push_back(Button(localized("Delete"),
                                      [store, id, deleting] {
                                          store->deleteTag(id);
                                          deleting.set(std::nullopt);
                                      })
                                   .buttonStyle(SmallThemedButtonStyle(theme, true, true)));
            } else {
                auto typed = names->find(id);
                std::optional<std::string> unsaved;
                if (typed != names->end())
                    unsaved = typed->second;
                // The getter looks in the state at each call and not in this build's `unsaved`.
                // The setter edits a copy of the map and sets it whole, so the change passes
                // through the state.
                Binding<std::string> text{[names, id, name = tag.name] {
                                              auto found = names->find(id);
                                              return found == names->end() ? name : found->second;
                                          },
                                          [names, id](std::string v) {
                                              auto next = *names;
                                              next[id] = std::move(v);
                                              names.set(std::move(next));
                                          }};
                // Serves the field's submit and the Save button. Without an entry nothing was
                // typed, so the store is left alone; afterwards the entry goes and the field shows
                // the stored name again.
                auto rename = [store, names, id] {
                    auto found = names->find(id);
                    if (found == names->end())
                        return;
                    store->renameTag(id, found->second);
                    auto next = *names;
                    next.erase(id);
                    names.set(std::move(next));
                };
                line.push_back(TextField(localized("Label"), text, rename).frame(Frame{.maxW = infinity}));
                // Compares the trimmed text, so adding only a space after "Work" brings up no Save
                // button.
                if (unsaved && text::trim(*unsaved) != tag.name)
                    line.push_back(Button(localized("Save"), rename).buttonStyle(SmallThemedButtonStyle(theme, true, false)));
                line.push_back(Button(SymbolView("trash")
                                          .font(Font::system(11, FontWeight::Semibold))
                                          .opacity(0.55)
                                          .frame(22, 22)
                                          .contentShape([](Rect r) { return Path::rect(r); }),
                                      [deleting, id] { deleting.set(id); })
                                   .buttonStyle(ButtonStyle::plain())
                                   .help(localized("Delete label"))
                                   .accessibilityLabel(localized("Delete label")));
            }
            // Ties the row to its label and not to its position, which shifts when another label
            // is deleted.
            rows.push_back(HStack(Spacing(8), VAlign::Center, std::move(line)).frame(std::nullopt, 28).id(id));
        }

        Views column{Text(localized("Labels")).font(themeFont(theme, 15, FontWeight::Semibold))};
        if (tags.empty())
            column.push_back(Text(localized("Labels group tasks and notes together. Pick one in the bar to see only what "
                                            "carries it."))
                                 .font(themeFont(theme, 12))
                                 .opacity(0.6));
        if (!tags.empty())
            column.push_back(ScrollView(VStack(Spacing(4), HAlign::Leading, std::move(rows)))
                                 .frame(std::nullopt, listHeight(tags.size())));
        Views addRow{
            SymbolView("plus").font(Font::system(11, FontWeight::Bold)).foreground(theme.accent).frame(16, std::nullopt),
            TextField(localized("New label"), newName.binding(), add).focused(adding.binding()).frame(Frame{.maxW = infinity}),
        };
        if (!text::isBlank(*newName))
            addRow.push_back(Button(localized("Add"), add).buttonStyle(SmallThemedButtonStyle(theme, true, false)));
        column.push_back(HStack(Spacing(8), VAlign::Center, std::move(addRow))
                             .padding(Edge::Horizontal, 8)
                             .frame(std::nullopt, 32)
                             .background(RoundedRectangle(8, theme.text.opacity(0.07))));
        if (tags.size() >= labelLimit)
            column.push_back(Text(localized("That's the most labels Ovra keeps."))
                                 .font(themeFont(theme, 11.5))
                                 .opacity(0.6));
        // The field takes the focus once the panel is on screen.
        return VStack(Spacing(10), HAlign::Leading, std::move(column))
            .font(themeFont(theme, 13))
            .foreground(theme.text)
            .environment(controlTint, theme.accent)
            .padding(14)
            .frame(width, std::nullopt)
            .onAppear(life.guard([adding, &life] { MainLoop::main().post(life.guard([adding] { adding.set(true); })); }));
    });
}

} // namespace ovra
