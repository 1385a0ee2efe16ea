/*
 * Builds the label-and-control rows for the reminders inspector out of the source's present access
 * state and list names. A caller can take the bare rows for a grid of its own, or use the body,
 * which observes the source and wraps the same rows in a grid. When the note row appears it asks
 * for access and then loads the lists, and an observing view rebuilds with the result.
 */
#include "widget-editor/RemindersRows.h"

#include "kit/OvraPicker.h"
#include "kit/PopupCenter.h"
#include "kit/ThemeFont.h"
#include "platform/Workspace.h"
#include "themes/OverlayTheme.h"
#include "ui/views/Grid.h"
#include "ui/views/View.h"
#include "widgets/RemindersSource.h"

#include <filesystem>

namespace ovra {

namespace {

View name(const OverlayTheme& theme, std::string title)
{
    return Text(std::move(title)).foreground(theme.text.opacity(0.6)).gridColumnAlignment(HAlign::Trailing);
}

// The source is held by reference, so it has to outlive the view that observes it.
std::shared_ptr<Observable> observingSource(RemindersSource& source)
{
    return std::make_shared<ObservedObject>([&source](std::function<void()> changed) { return source.observe(changed); });
}

} // namespace

std::string RemindersRows::shownFolder(const std::string& root)
{
    namespace fs = std::filesystem;
    // With an error code the directory test reports failure instead of throwing, so an unreadable
    // path counts as missing and the walk goes on upwards.
    std::error_code error;
    fs::path p = fs::path(root).lexically_normal();
    // If only /data exists, /data/notes/lists is tried first, then /data/notes, and /data is
    // returned. A relative path ends up empty and leaves the loop.
    while (!p.empty()) {
        if (fs::is_directory(p, error))
            return p.string();
        // The root is its own parent; without this stop the loop would not end.
        if (p == p.parent_path())
            break;
        p = p.parent_path();
    }
    return "/";
}

Views RemindersRows::rows(const OverlayTheme& theme) const
{
    // The closures capture this pointer rather than the struct, which may be a temporary that is
    // gone before a button is clicked.
    RemindersSource* src = source;
    View access = EmptyView();
    switch (src->access()) {
    case RemindersSource::Access::Unknown:
        access = Button("Allow Reminders…", [src] { src->requestAccess(); });
        break;
    case RemindersSource::Access::Allowed:
        access = Label("Allowed", "checkmark.circle.fill").foreground(systemGreen());
        break;
    case RemindersSource::Access::Denied:
        access = Button("Show Folder…", [src] { Workspace::standard().openFolder(shownFolder(src->root())); });
        break;
    }
    Views out{GridRow({name(theme, "Access"), access}, VAlign::FirstBaseline)};
    if (src->access() == RemindersSource::Access::Allowed) {
        // The unset value comes first and stands for every list. The divider goes above the first
        // named list only, when the vector still holds one entry.
        std::vector<OvraOption<std::optional<std::string>>> options{
            {.value = std::nullopt, .label = "Due today, every list", .icon = "calendar"}};
        for (const std::string& title : src->lists())
            options.push_back({.value = title, .label = title, .icon = "list.bullet", .dividerBefore = options.size() == 1});
        out.push_back(GridRow({name(theme, "List"), OvraPicker(theme, list, std::move(options)).fixedSize()},
                              VAlign::FirstBaseline));
    }
    // The clear cell fills the label column, so the note lines up with the controls.
    out.push_back(GridRow({ColorView(Color::clear()).frame(1, 1),
                           Text(noteText)
                               .font(themeSystemFont(theme, 11))
                               .foreground(theme.text.opacity(0.6))
                               .fixedSize(false, true)
                               .frame(Frame{.idealW = 200, .maxW = infinity}.align(Alignment::leading()))
                               .onAppear([src] {
                                   src->requestAccess();
                                   src->loadLists();
                               })}));
    return out;
}

View RemindersRows::body() const
{
    RemindersRows self = *this;
    return Component("RemindersRows", [self](Scope& s) {
        // The source is dereferenced here, so it must be set before the body is built.
        s.observe(observingSource(*self.source));
        auto popup = s.environment(popupTheme);
        OverlayTheme theme = popup ? *popup : OverlayTheme::named("midnight");
        return Grid(self.rows(theme), Alignment{HAlign::Leading, VAlign::FirstBaseline}, 12, 10);
    });
}

} // namespace ovra
