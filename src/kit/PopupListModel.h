#pragma once

#include "kit/PopupRow.h"
#include "platform/MainLoop.h"
#include "ui/views/State.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

struct KeyPress;

// The state of one open popup list: rows, highlight, filter or type-ahead text. Publishes every
// change of the highlight, the query, the visible rows and the keyboard moves.
class PopupListModel : public Observable {
public:
    // Row heights: headers count the 2 pt drawn under their 24-pt frame.
    static constexpr double itemHeight = 28, headerHeight = 26, dividerHeight = 9;
    static constexpr int filterThreshold = 12; // more items than this filter
    static constexpr double typeAheadPause = 0.9;

    // Titles are measured with `font` (the list's font) to estimate the width.
    PopupListModel(std::vector<PopupRow> rows, Font font);

    static double height(const std::vector<PopupRow>& rows);
    // The enabled item at y (0 at the top of the first visible row), if any.
    std::optional<int> row(double y) const;
    void highlight(std::optional<int> id);
    // Clears the highlight without running any highlight callback (the pointer left the list).
    void clearHighlight();
    // True when the list used or consumed the key.
    bool handle(const KeyPress& key);

    const std::vector<PopupRow>& rows() const { return rows_; }
    const std::vector<PopupRow>& visible() const { return visible_; }
    bool filterable() const { return filterable_; }
    bool hasChecks() const { return hasChecks_; }
    std::optional<int> highlighted() const { return highlighted_; }
    const std::string& query() const { return query_; }
    int keyboardMove() const { return keyboardMove_; }
    double width() const { return width_; }

    // Closes the popup (set by whoever opens the list).
    std::function<void()> close = [] {};

private:
    void move(int step);
    void updateVisible();
    void refilter();
    bool typed(const KeyPress& key);
    void run(int id);

    std::vector<PopupRow> rows_;
    std::vector<PopupRow> visible_;
    bool filterable_ = false, hasChecks_ = false;
    std::optional<int> highlighted_;
    std::string query_;
    int keyboardMove_ = 0;
    double width_ = 160;
    std::optional<SystemTime> lastTyped_;
};

// Case- and diacritic-insensitive containment ("é" finds "e" and "E").
bool looselyContains(const std::string& text, const std::string& part);
// Whether every character of the text is a letter, digit, punctuation or white space.
bool isTypeable(const std::string& text);

} // namespace ovra
