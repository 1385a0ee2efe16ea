#pragma once

#include "platform/Geometry.h"
#include "themes/OverlayTheme.h"
#include "themes/Forward.h"
#include "themes/WidgetSpot.h"
#include "themes/WidgetStyle.h"
#include "ui/views/State.h"
#include "widgets/WidgetScreen.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class MyWidgets;
class WidgetEditState;
enum class WidgetKind;

// The model behind the widget editor: a working copy of both boards, the user's own widget style,
// the selection and an undo history. Every change goes through `apply`, which records undo steps,
// keeps identities stable and mirrors the result into the shared edit state the live pages draw
// from. Saved once, when editing ends. Main thread only.
class WidgetEditSession : public Observable {
public:
    using Boards = std::map<WidgetScreen, std::vector<WidgetSpot>>;
    using Identities = std::map<WidgetScreen, std::vector<int>>;

    // A press on a widget of the live page, handed over by the menu; the canvas reads and ends it.
    struct Press {
        int index = 0;
        Size translation;
        std::optional<Point> at;  // the pointer, in global coordinates (the canvas converts it)
        bool ended = false;
        bool operator==(const Press&) const = default;
    };

    // One undo or redo record. Restoring it leaves the edited screen as it is.
    struct Step {
        Boards boards;
        Identities ids;
        std::optional<WidgetStyle> mine;
        WidgetScreen screen = WidgetScreen::Home;
    };

    // What the session reaches outside itself. Unset members take the shared store and the shared
    // reminders source (asked only outside tool runs, while its access is still unknown).
    struct Services {
        MyWidgets* store = nullptr;
        std::function<void()> askRemindersAccess;
    };

    static constexpr std::size_t boardLimit = 10;
    static constexpr std::size_t historyLimit = 60;
    static constexpr int firstAddedID = 10000;

    WidgetEditSession(const OverlayTheme& theme, std::shared_ptr<WidgetEditState> shared, WidgetScreen screen);
    WidgetEditSession(const OverlayTheme& theme, std::shared_ptr<WidgetEditState> shared, WidgetScreen screen,
                      Services services);

    const OverlayTheme base;
    const std::shared_ptr<WidgetEditState> shared;

    // Set directly by the canvas and the menu.
    Published<std::optional<int>> selected;
    Published<bool> closing;
    Published<std::optional<Press>> press;

    const Boards& boards() const { return boards_.get(); }
    const Identities& allIDs() const { return allIDs_.get(); }
    const std::optional<WidgetStyle>& mine() const { return mine_.get(); }
    const std::map<WidgetScreen, Size>& pages() const { return pages_; }
    WidgetScreen screen() const { return screen_.get(); }
    // Switching boards clears the selection and ends a run of coalescing edits.
    void setScreen(WidgetScreen screen);
    bool canUndo() const { return canUndo_.get(); }
    bool canRedo() const { return canRedo_.get(); }
    const std::vector<Step>& history() const { return history_; }
    const std::vector<Step>& future() const { return future_; }
    const std::optional<std::string>& coalescing() const { return coalescing_; }
    void clearCoalescing() { coalescing_.reset(); }
    bool dirty() const { return dirty_; }

    // The current board's identities (empty when absent).
    std::vector<int> ids() const;
    // The current board as a scene: its widgets and the style in effect; every edit works on it.
    Scene scene() const;
    // The current board holds the most widgets a page can have.
    bool isFull() const;

    // One edit of the current board and the style: at most one undo step, none when nothing changed.
    // Edits passing the same key in a row join one step.
    void change(std::optional<std::string> coalescing, const std::function<void(Scene&)>& edit);
    void apply(std::optional<std::string> coalescing, const std::function<void(Scene&, std::vector<int>&)>& edit);
    // Appends a widget unless the board is full: at `spot` (a drop) or in the first free slot.
    void add(WidgetKind kind, std::optional<WidgetSpot> spot = std::nullopt);
    void remove(int index);
    void undo() { step(history_, future_); }
    void redo() { step(future_, history_); }
    Step snapshot() const;
    // Writes the working copy to the store when something changed; untouched boards as stored.
    void save();

    // Carries both boards and the whole history to a page of that size; records nothing.
    void fit(Size page);
    // Where the spot would sit on the current board once the page has arranged it (in place of
    // `replacing`, else appended), at `natural` times its size; none when Home hides it.
    std::optional<Rect> landing(const WidgetSpot& spot, std::optional<int> replacing, Size natural, Size page) const;
    // The spot a new widget of the kind takes when no place is given: the first slot no widget takes.
    WidgetSpot placed(WidgetKind kind) const;

    // The user's style as the fields that differ from the theme's own widget style; none when none do.
    static std::optional<WidgetStyle> difference(const std::optional<WidgetStyle>& style, const OverlayTheme& base);

private:
    void setBoards(Boards boards);
    void setAllIDs(Identities ids);
    void setMine(std::optional<WidgetStyle> mine);
    void setPages(std::map<WidgetScreen, Size> pages);
    void step(std::vector<Step>& from, std::vector<Step>& to);

    MyWidgets& store_;
    std::function<void()> askRemindersAccess_;
    Published<Boards> boards_;
    Published<Identities> allIDs_;
    Published<std::optional<WidgetStyle>> mine_;
    Published<WidgetScreen> screen_;
    Published<bool> canUndo_;
    Published<bool> canRedo_;
    std::map<WidgetScreen, Size> pages_;
    std::vector<Step> history_;
    std::vector<Step> future_;
    std::optional<std::string> coalescing_;
    bool dirty_ = false;
    int nextID_ = firstAddedID;
};

} // namespace ovra
