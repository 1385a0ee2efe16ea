#pragma once

#include "calendar/Meeting.h"
#include "ui/views/ViewValue.h"

#include <optional>
#include <string>
#include <variant>

namespace ovra {

// What one overlay shows: a meeting (with an earlier one still running), the welcome card after a
// sign-in, the overlay menu or the onboarding screens.
struct OverlayContent {
    enum class Kind { Meeting, Welcome, Menu, Onboarding };

    struct MeetingShown {
        Meeting meeting;
        std::optional<Meeting> previous;
    };
    struct Welcome {
        std::optional<std::string> email;
        int calendarCount = 0;
        std::optional<Meeting> next;
    };
    // The menu and onboarding views come from their subsystems.
    struct Menu {
        View view;
    };
    struct Onboarding {
        View view;
    };

    std::variant<MeetingShown, Welcome, Menu, Onboarding> value;

    static OverlayContent meeting(Meeting meeting, std::optional<Meeting> previous = std::nullopt);
    static OverlayContent welcome(std::optional<std::string> email, int calendarCount, std::optional<Meeting> next);
    static OverlayContent menu(View view);
    static OverlayContent onboarding(View view);

    Kind kind() const { return Kind(value.index()); }
    // The meeting of meeting content.
    const Meeting* shownMeeting() const;
    // Meetings and the welcome card: full-screen cards at the screen-saver level.
    bool isCard() const { return kind() == Kind::Meeting || kind() == Kind::Welcome; }
};

} // namespace ovra
