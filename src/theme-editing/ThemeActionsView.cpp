/*
 * Draws the block of theme actions and ties each button to a static ThemeActions function. Two
 * pieces of state outlive a rebuild: BlockState holds the edited name and the link button's look,
 * and the shared Model holds an import waiting for an answer. Callbacks read the block state
 * through one helper that falls back to fresh values when another theme is selected, then write
 * back a whole new state. Results go out through onSelect and onError. File work is spawned as
 * tasks, so the buttons return at once and the outcome arrives later.
 */
#include "theme-editing/ThemeActions.h"

#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "overlay/ThemedButtonStyle.h"
#include "platform/Task.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

namespace ovra {

namespace {

const Color systemOrange = Color::rgb(1, 0.584, 0);

View small(const OverlayTheme& theme, std::string title, std::string symbol, std::function<void()> action)
{
    return Button(Label(std::move(title), std::move(symbol)), std::move(action))
        .lineLimit(1)
        .buttonStyle(SmallThemedButtonStyle(theme, false));
}

// What the block remembers across rebuilds.
struct BlockState {
    std::string name;
    bool copied = false;
    std::string shownFor;  // the selected id the name and the link button were last set for
};

// Builds the box from its arguments alone; clearing the pending import or adding the theme is left
// to the two callbacks.
View importConfirmation(const OverlayTheme& t, const ThemeActions::Pending& pending, std::function<void()> cancel,
                        std::function<void()> add)
{
    return VStack(Spacing(8), HAlign::Leading,
                  {
                      Label(Text("\u201C" + pending.name + "\u201D includes its own code")
                                .font(themeSystemFont(t, 13, FontWeight::Semibold)),
                            "exclamationmark.shield"),
                      Text("This theme includes its own code: an animated effect for your graphics card, or a "
                           "script for its props. Ovra checks it in a separate process before using it, runs "
                           "scripts without network or file access, and turns either off if it misbehaves. Only "
                           "add themes from people you trust.")
                          .font(themeSystemFont(t, 11.5))
                          .foreground(t.text.opacity(0.6))
                          .fixedSize(false, true),
                      HStack(Spacing(6), {Spacer(), Button("Cancel", std::move(cancel)).buttonStyle(ThemedButtonStyle(t, false, false)),
                                          Button("Add theme", std::move(add)).buttonStyle(ThemedButtonStyle(t, true, false))}),
                  })
        .padding(12)
        .background(RoundedRectangle(12, systemOrange.opacity(0.14)))
        .transition(Transition::opacity().combined(Transition::move(Edge::Top)));
}

} // namespace

View ThemeActions::body() const
{
    // The component's closure can run after this call has returned, so it captures a copy and not
    // the this pointer.
    ThemeActions self = *this;
    return Component("ThemeActions", [self](Scope& s) {
        State<std::shared_ptr<Model>> model = s.state(std::make_shared<Model>());
        // importFile fills pendingImport only after the picker has closed, long after this build,
        // so the block has to watch the model for the confirmation box to appear.
        s.observe(*model);
        State<BlockState> stored = s.state(BlockState{});
        // The field shows the stored name, and the link button its plain look, for each theme anew.
        BlockState fresh{.name = self.selected.name, .copied = false, .shownFor = self.selected.id};
        // If the state was stored for theme "a" and "b" is now selected, this gives b's stored
        // name and an uncopied link without writing anything. Callbacks start from this result
        // too, so the first edit under "b" also moves shownFor to "b" and a's typed text can't
        // leak into it.
        auto current = [stored, fresh] { return stored->shownFor == fresh.shownFor ? stored.get() : fresh; };
        const OverlayTheme& t = self.theme;
        const OverlayTheme& selected = self.selected;
        // Calling an empty std::function throws, so missing callbacks are replaced here by ones
        // that do nothing and the code below needs no checks.
        auto onSelect = self.onSelect ? self.onSelect : [](const std::string&) {};
        auto onError = self.onError ? self.onError : [](const std::optional<std::string>&) {};
        std::shared_ptr<Model> shared = *model;
        bool custom = selected.tier == ThemeTier::Custom;

        Views rows;
        if (custom) {
            // Typing changes only the block's state. The library is written when the field's own
            // handler below calls rename.
            Binding<std::string> name([current] { return current().name; },
                                      [stored, current](std::string text) {
                                          BlockState next = current();
                                          next.name = std::move(text);
                                          stored.set(next);
                                      });
            std::string id = selected.id;
            rows.push_back(TextField("Theme name", name,
                                     [stored, current, id] {
                                         BlockState next = current();
                                         // The field takes the name rename gives back, not the
                                         // typed one, so a blank entry turns back into the stored
                                         // name.
                                         next.name = rename(id, next.name);
                                         stored.set(next);
                                     })
                               .font(themeSystemFont(t, 15, FontWeight::Semibold))
                               .padding(EdgeInsets{.top = 7, .leading = 10, .bottom = 7, .trailing = 10})
                               .background(RoundedRectangle(8, t.text.opacity(0.08))));
        }
        // This row is there for every tier, since any theme can be copied; renaming, exporting,
        // linking and deleting are offered for the user's own themes only.
        rows.push_back(HStack(Spacing(6), VAlign::Center,
                              {
                                  small(t, "Make a copy", "plus.square.on.square",
                                        [selected, onSelect] {
                                            // The selection moves only when a copy was really
                                            // added.
                                            if (auto id = duplicate(selected))
                                                onSelect(*id);
                                        }),
                                  small(t, "Import\u2026", "square.and.arrow.down",
                                        [shared, onSelect, onError] { spawn(importFile(shared, onSelect, onError)); }),
                              }));
        if (custom) {
            bool copied = current().copied;
            rows.push_back(HStack(
                Spacing(6), VAlign::Center,
                {
                    small(t, "Export\u2026", "square.and.arrow.up",
                          [selected, onError] {
                              // The theme and callback are passed as parameters, not captured. A
                              // coroutine's parameters are copied into its frame, while captures
                              // live in the lambda object, a temporary that is gone once spawn's
                              // statement ends, so captures would dangle when the save panel
                              // returns.
                              spawn([](OverlayTheme theme, std::function<void(const std::optional<std::string>&)> report)
                                        -> Task<void> { report(co_await exportTheme(std::move(theme))); }(selected, onError));
                          }),
                    small(t, copied ? "Copied" : "Link", copied ? "checkmark" : "link",
                          [selected, onError, stored, current] {
                              std::optional<std::string> notice = copyLink(selected);
                              withAnimation(ViewAnimation::easeInOut(), [&] {
                                  BlockState next = current();
                                  next.copied = true;
                                  stored.set(next);
                              });
                              // Passed on even when empty, which clears an earlier message; for a
                              // theme showing the user's own picture it says that the link leaves
                              // the picture out.
                              onError(notice);
                          })
                        .help("Copy an ovra:// link to this theme"),
                    Spacer(),
                    small(t, "Delete theme", "trash", [selected, onSelect] { remove(selected.id, onSelect); }),
                }));
        }
        // The tier is tested first, so hasPicture, which may have to look up a picture file, isn't
        // called for designed themes.
        if (selected.tier != ThemeTier::Designed && hasPicture(selected.id))
            rows.push_back(small(t, "Match colours to picture", "eyedropper.halffull", [selected, onError] {
                if (auto failure = matchColours(selected.id))
                    onError(failure);
            }));
        // The box comes last in the stack and exists only while an import is waiting. Cancel just
        // empties pendingImport; "Add theme" leaves the emptying to confirmImport, which needs the
        // value first.
        if (const auto& pending = shared->pendingImport.get())
            rows.push_back(importConfirmation(
                t, *pending,
                [shared] {
                    withAnimation(ViewAnimation::springy(Spring::withResponse(0.2, 0.85)),
                                  [&] { shared->pendingImport.set(std::nullopt); });
                },
                [shared, onSelect, onError] { confirmImport(*shared, onSelect, onError); }));
        return VStack(Spacing(10), HAlign::Leading, std::move(rows));
    });
}

} // namespace ovra
