/*
 * Turns the board's labels into names and menu rows for its views. Both methods walk `tags` and
 * only test against the ids passed in, so the result keeps the board's order and a repeated id
 * adds nothing.
 */
#include "board-views/BoardContext.h"

#include "kit/OvraPicker.h"
#include "platform/Localized.h"

#include <algorithm>

namespace ovra {

std::vector<std::string> BoardContext::names(const std::vector<std::string>& ids) const
{
    std::vector<std::string> out;
    for (const auto& tag : tags)
        if (std::find(ids.begin(), ids.end(), tag.id) != ids.end())
            out.push_back(tag.name);
    return out;
}

std::vector<OvraMenuItem> BoardContext::labelItems(const std::vector<std::string>& on,
                                                   std::function<void(const std::string&)> toggle) const
{
    std::vector<OvraMenuItem> out{{PopupRow::header(localized("Labels"))}};
    for (const auto& tag : tags) {
        // The id is copied, because the action runs after the loop's `tag` is gone.
        PopupRow row = PopupRow::item(tag.name, [toggle, id = tag.id] {
            if (toggle)
                toggle(id);
        });
        row.icon = "tag";
        row.checked = std::find(on.begin(), on.end(), tag.id) != on.end();
        out.push_back({std::move(row)});
    }
    // Takes manageLabels as it is now; when that is empty, the row still shows but does nothing.
    PopupRow last = PopupRow::item(tags.empty() ? localized("New label…") : localized("Edit labels…"),
                                   [open = manageLabels] {
                                       if (open)
                                           open();
                                   });
    last.icon = tags.empty() ? "plus" : "pencil";
    out.push_back({std::move(last)});
    return out;
}

} // namespace ovra
