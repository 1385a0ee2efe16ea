#pragma once

#include "themes/ThemeStyle.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ovra {

// Theme files (pretty JSON with an optional JPEG picture) and theme links (ovra://theme?d=…).
namespace ThemeSharing {

enum class Failure { Unreadable, NewerVersion, TooBig };

// A read that failed, with the sentence the user sees.
class ReadError : public std::runtime_error {
public:
    explicit ReadError(Failure failure);
    Failure failure() const { return failure_; }

private:
    Failure failure_;
};

std::string message(Failure failure);

inline constexpr std::size_t maxFileBytes = 4'000'000;
inline constexpr std::size_t maxLinkCharacters = 48'000;
inline constexpr std::string_view fileType = "com.quillmore.ovra.theme";
inline constexpr std::string_view fileExtension = "ovratheme";

// What sharing needs of the theme pictures: the user's picture as JPEG bytes (longest side at
// most 2400 px), whether bytes open as a picture, and storing picture bytes as a new file.
struct Pictures {
    std::function<std::optional<std::string>(const std::optional<std::string>& imagePath)> jpeg;
    std::function<bool(std::string_view bytes)> opensAsPicture;
    std::function<std::string(std::string_view bytes, const std::string& ext)> store;  // the new path; throws
};
// The pictures service in use (tests replace it). By default only pictures of the application's
// own folders are encoded, a picture must decode, and it is stored in the theme pictures' folder.
Pictures& pictures();

struct Shared {
    std::string name;
    ThemeStyle style;
};

// Nothing only when the style can't be encoded (a number that isn't finite).
std::optional<std::string> fileData(const std::string& name, const ThemeStyle& style);
std::optional<std::string> link(const std::string& name, const ThemeStyle& style);

// Both throw ReadError. Reading a file stores the picture it carries.
Shared read(std::string_view bytes);
Shared readLink(std::string_view url);

// What to ask the user about a theme opened with the application (a file or a link), and the
// shared theme when its read succeeded. The caller asks and hands the pressed button to `answer`.
struct ImportOffer {
    std::optional<Shared> shared;  // none: the read threw, and the question says why
    bool warning = false;
    std::string title;
    std::string detail;
    std::vector<std::string> buttons;  // none: one "OK"
};
// Why it can't be added when the read throws, else the offer with its name and, when it carries its
// own code, a warning; the buttons are "Add and use", "Add" and "Cancel".
ImportOffer importOffer(const std::function<Shared()>& read);
// "Add and use" (0) adds the theme and makes it the active one, "Add" (1) only adds it, anything
// else removes the picture the read stored. Nothing for an offer without a theme.
void answer(const ImportOffer& offer, int button);

// Writes picture bytes as a new file in the theme pictures' folder; returns its path. Throws.
std::string storePicture(std::string_view bytes, const std::string& ext);
// Whether the bytes begin like a JPEG, PNG, GIF, WebP, BMP, TIFF or HEIF picture.
bool looksLikePicture(std::string_view bytes);

} // namespace ThemeSharing

} // namespace ovra
