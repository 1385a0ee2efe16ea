/*
 * Turns a theme into a file's JSON or a link and reads both back. fileData and link share
 * fileText, which writes one object with the format, the name, the style and perhaps a Base64
 * picture. read and readLink undo their own wrapping and then share readDocument, which refuses
 * bad input with ReadError. Only files carry a picture: read stores it as a new file once the rest
 * of the document has been accepted, and trouble with it costs the picture, not the theme. Picture
 * work in both directions goes through the replaceable functions held by pictures().
 */
#include "themes/ThemeSharing.h"

#include "platform/Base64.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/PictureCodec.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "themes/ThemeImages.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace ovra::ThemeSharing {

namespace {

constexpr const char* importedName = "Imported theme";
constexpr int newestFormat = 1;

// Builds a random version 4 UUID in upper case. It throws when no random bytes can be had, so
// storePicture then fails before it writes a file.
std::string newUuid()
{
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1)
        throw std::runtime_error("couldn't make a random file name");
    // The top bits are fixed by the UUID layout: the high half of byte 6 is the version, so 0xAB
    // becomes 0x4B, and the top two bits of byte 8 are the variant, so 0xFF becomes 0xBF.
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    // 32 hex digits, 4 hyphens and the closing null.
    char out[37];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3],
                  b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

// The name without C0 and C1 controls and without the bidirectional embeddings, overrides and
// isolates, which could make the import question read as something else than what it names.
std::string withoutControls(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (int32_t i = 0, length = int32_t(name.size()); i < length;) {
        int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past one character and makes c negative for a malformed sequence. Such
        // bytes match none of the ranges below and are copied as they stand.
        U8_NEXT(name.data(), i, length, c);
        bool hidden = (c >= 0 && c < 0x20) || (c >= 0x7F && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
                      (c >= 0x2066 && c <= 0x2069);
        if (!hidden)
            out.append(name.substr(std::size_t(start), std::size_t(i - start)));
    }
    return out;
}

std::string fileText(const std::string& name, ThemeStyle style, const std::optional<std::string>& image, json::WriteOptions options)
{
    // The style is a copy, so the caller keeps its path. A path on this machine would mean nothing
    // to the receiver; the picture itself travels in "image".
    style.imagePath.reset();
    // The writer throws std::domain_error for a number that isn't finite. fileData and link both
    // catch that and return nothing.
    json::Writer w(options);
    w.beginObject();
    w.member("format", newestFormat);
    w.member("name", name);
    w.key("style");
    style.encode(w);
    if (image)
        w.member("image", *image);
    w.endObject();
    return w.take();
}

// Steps shared by files and links: the document, its version and its style and name.
Shared readDocument(std::string_view bytes, json::Value& document)
{
    // Checked before parsing, so the size of what the parser has to build stays bounded.
    if (bytes.size() > maxFileBytes)
        throw ReadError(Failure::TooBig);
    if (!json::parse(bytes, document) || !document.is_object())
        throw ReadError(Failure::Unreadable);
    auto style = document.find("style");
    if (style == document.end() || !style->is_object())
        throw ReadError(Failure::Unreadable);
    // Format 1 is the only one there is: any other number, also one that isn't whole or is past what
    // an integer holds, is a format this version can't read.
    if (auto format = document.find("format"); format != document.end() && format->is_number()) {
        // 1 passes, 2 and 1.5 don't. A document without a format, or with one that isn't a number,
        // skips this check and is judged by its style alone.
        bool current = json::isIntegral(*format) && format->get<double>() == newestFormat;
        if (!current)
            throw ReadError(Failure::NewerVersion);
    }
    auto parsed = ThemeStyle::lenient(*style);
    if (!parsed)
        throw ReadError(Failure::Unreadable);
    // The fallback name stays when the document has none, when it isn't text, or when nothing is
    // left of it after cleaning.
    Shared shared{importedName, std::move(*parsed)};
    if (auto name = document.find("name"); name != document.end() && name->is_string()) {
        // Controls go first and the cut comes second, so hidden characters don't use up any of the
        // 40 that are kept.
        std::string cut = text::firstCharacters(withoutControls(name->get_ref<const std::string&>()), 40);
        if (!cut.empty())
            shared.name = std::move(cut);
    }
    // A path written by the sender is dropped. From here on imagePath can only be set by read() to
    // a file it has just stored, which answer() relies on when it removes that file.
    shared.style.imagePath.reset();
    return shared;
}

} // namespace

// The base class is built before failure_, so the text is taken from the parameter and not from
// the member.
ReadError::ReadError(Failure failure) : std::runtime_error(message(failure)), failure_(failure) {}

std::string message(Failure failure)
{
    switch (failure) {
    case Failure::Unreadable: return "That isn't an Ovra theme.";
    case Failure::NewerVersion: return "That theme was made by a newer version of Ovra.";
    case Failure::TooBig: return "That theme file is too big.";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so that a
    // compiler can warn when a new Failure lacks its sentence.
    return "That isn't an Ovra theme.";
}

bool looksLikePicture(std::string_view b)
{
    // Compares at a fixed offset and is false when the bytes end too early, so short or empty
    // input needs no check of its own.
    auto starts = [&](std::string_view prefix, std::size_t at = 0) { return b.size() >= at + prefix.size() && b.substr(at, prefix.size()) == prefix; };
    // RIFF and ftyp are containers with other contents too, so the kind at offset 8 must match as
    // well: a WAV file starts with RIFF but has WAVE there and is refused. The TIFF marks contain
    // a null byte and need their length spelled out, or the view would end at that byte.
    return starts("\xFF\xD8\xFF") || starts("\x89PNG\r\n\x1A\n") || starts("GIF87a") || starts("GIF89a")
        || (starts("RIFF") && starts("WEBP", 8)) || starts("BM") || starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))
        || (starts("ftyp", 4) && (starts("heic", 8) || starts("heix", 8) || starts("mif1", 8) || starts("avif", 8)));
}

// The folder is made on demand and, like the file, is open to the user only. An empty extension
// becomes "img". Errors from any step reach the caller.
std::string storePicture(std::string_view bytes, const std::string& ext)
{
    std::string folder = ThemeImages::folder();
    files::makeFolders(folder, 0700);
    std::string path = folder + "/" + newUuid() + "." + (ext.empty() ? "img" : ext);
    files::writeAtomically(path, bytes, 0600);
    return path;
}

// The user's picture for a style: its own file, or the "Your image" picture when it names none.
// A file outside the theme pictures' folder is never read, so a shared file can't carry one.
std::optional<std::string> jpegOfCustomPicture(const std::optional<std::string>& imagePath)
{
    std::string path = imagePath ? *imagePath : Settings::standard().string(ThemeImages::customImagePathKey);
    if (path.empty())
        return std::nullopt;
    // The two sources have different rules: a path named by the style must be a theme picture,
    // while the one from the settings must begin with the application support folder.
    bool ours = imagePath ? ThemeImages::isThemePicture(path) : path.rfind(folders::applicationSupport() + "/", 0) == 0;
    if (!ours)
        return std::nullopt;
    return PictureCodec::jpegOfFile(path, 2400, 0.82);
}

Pictures& pictures()
{
    // Built on the first call and then shared. The reference is mutable, so a replaced function
    // takes effect for the next fileData or read; both also cope with an empty one.
    static Pictures service{
        jpegOfCustomPicture,
        [](std::string_view bytes) { return looksLikePicture(bytes) && PictureCodec::opensAsPicture(bytes); },
        storePicture,
    };
    return service;
}

std::optional<std::string> fileData(const std::string& name, const ThemeStyle& style)
{
    std::optional<std::string> image;
    // A bundled picture is left out because its name already travels inside the style. Only the
    // user's own picture has to be embedded.
    if (style.background == BackgroundKind::Image && !style.bundledImage && pictures().jpeg) {
        try {
            if (auto jpeg = pictures().jpeg(style.imagePath))
                image = base64::encode(*jpeg);
        } catch (const std::exception&) {
            // A picture that can't be read or encoded leaves a theme file without one instead of
            // no file at all.
            image.reset();
        }
    }
    try {
        return fileText(name, style, image, {.pretty = true, .sortKeys = true});
    } catch (const std::domain_error&) {
        return std::nullopt;
    }
}

std::optional<std::string> link(const std::string& name, const ThemeStyle& style)
{
    std::string text;
    try {
        text = fileText(name, style, std::nullopt, {});
    } catch (const std::domain_error&) {
        return std::nullopt;
    }
    // The text holds no picture, and readLink wouldn't look for one. The URL form of Base64 uses
    // "-" and "_" where the standard one has "+" and "/", which mean something else in a query.
    return "ovra://theme?d=" + base64::encodeUrl(text);
}

Shared read(std::string_view bytes)
{
    json::Value document;
    // This throws before the picture is touched, so a refused document leaves no file behind.
    Shared shared = readDocument(bytes, document);
    auto image = document.find("image");
    if (image != document.end() && image->is_string()) {
        const auto& text = image->get_ref<const std::string&>();
        // Standard Base64 only: the URL-safe letters are not part of a file's picture.
        bool standard = text.find_first_of("-_") == std::string::npos;
        auto decoded = standard ? base64::decode(text) : std::nullopt;
        // Each test guards the next: the text must decode, the bytes must open as a picture, and
        // only then is a file written. If one fails, the theme is returned without a picture.
        if (decoded && pictures().opensAsPicture && pictures().opensAsPicture(*decoded) && pictures().store) {
            try {
                shared.style.imagePath = pictures().store(*decoded, "jpg");
            } catch (const std::exception&) {
                shared.style.imagePath.reset();
            }
        }
    }
    return shared;
}

Shared readLink(std::string_view url)
{
    constexpr std::string_view prefix = "ovra://theme";
    if (url.substr(0, prefix.size()) != prefix)
        throw ReadError(Failure::Unreadable);
    std::string_view rest = url.substr(prefix.size());
    // Host must be exactly "theme": what follows is a path, a query or nothing.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#')
        throw ReadError(Failure::Unreadable);
    std::size_t q = rest.find('?');
    if (q == std::string_view::npos)
        throw ReadError(Failure::Unreadable);
    std::string_view query = rest.substr(q + 1);
    query = query.substr(0, query.find('#'));
    std::optional<std::string_view> value;
    // The first item named "d" decides and later ones are ignored: "x=1&d=abc&d=z" skips "x=1" and
    // yields "abc". A "d" without "=" ends the search with no value, so the link is refused.
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        std::size_t eq = item.find('=');
        if (item.substr(0, eq) == "d") {
            if (eq != std::string_view::npos)
                value = item.substr(eq + 1);
            break;
        }
        // The last item has no "&" after it. Without this break, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would never end.
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    // Tested before anything is copied. 48,000 characters decode to at most 36,000 bytes, so the
    // size limit in readDocument can't be what stops a link.
    if (!value || value->size() > maxLinkCharacters)
        throw ReadError(Failure::Unreadable);
    std::string text;
    text.reserve(value->size() + 3);
    for (char c : *value) {
        // Maps the URL letters back to the standard ones for the decoder. Percent escapes aren't
        // undone: a "%" is refused like any other foreign character.
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '='))
            throw ReadError(Failure::Unreadable);
        text += c;
    }
    // Fills up to whole groups of four, since a link may come without padding: 10 characters get
    // two "=". At most three are added, which the reserve above allows for.
    while (text.size() % 4)
        text += '=';
    auto bytes = base64::decode(text);
    if (!bytes)
        throw ReadError(Failure::Unreadable);
    // Needed only as the parser's target. An "image" member in a link is ignored, so reading a
    // link stores no file.
    json::Value document;
    return readDocument(*bytes, document);
}

} // namespace ovra::ThemeSharing
