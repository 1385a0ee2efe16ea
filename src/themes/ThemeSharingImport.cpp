/*
 * Turns the reading of a shared theme into a question for the user and carries out the reply.
 * importOffer runs the given read and packs either the theme or the reason for its failure into an
 * ImportOffer. The caller shows it and passes the pressed button to answer, which adds the theme
 * or cleans up. A file's picture is already on disk while the question is open, so an offer with a
 * theme needs its answer even when the user declines.
 */
#include "themes/ThemeSharing.h"

#include "platform/Log.h"
#include "platform/Settings.h"
#include "themes/Scene.h"
#include "themes/ThemeLibrary.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace ovra::ThemeSharing {

namespace {

const char* const offerDetail = "It goes into Mine in Appearance, where you can change or delete it.";
const char* const ownCodeWarning =
    "This theme includes its own code: an animated effect for your graphics card, or a script for its props. Ovra checks "
    "it in a separate process before using it, runs scripts without network or file access, and turns either off if it "
    "misbehaves. Only add themes from people you trust.";

bool carriesOwnCode(const ThemeStyle& style) { return style.customEffect || (style.scene && style.scene->script); }

// Leaves shared and buttons empty, which makes answer() do nothing for this offer.
ImportOffer failure(const std::string& detail)
{
    return ImportOffer{.warning = true, .title = "Couldn't add that theme", .detail = detail};
}

} // namespace

ImportOffer importOffer(const std::function<Shared()>& read)
{
    Shared shared;
    try {
        // ReadError is itself a std::exception, so its handler has to stand first to be reached.
        // Other errors show their own text.
        shared = read();
    } catch (const ReadError& e) {
        return failure(message(e.failure()));
    } catch (const std::exception& e) {
        return failure(e.what());
    }
    ImportOffer offer;
    offer.title = "Add the theme \u201c" + shared.name + "\u201d?";
    offer.detail = offerDetail;
    if (carriesOwnCode(shared.style))
        offer.detail += std::string("\n\n") + ownCodeWarning;
    // The positions are the numbers answer() switches on, so the two must change together. Title
    // and detail are finished by now because the next line moves the theme away.
    offer.buttons = {"Add and use", "Add", "Cancel"};
    offer.shared = std::move(shared);
    return offer;
}

void answer(const ImportOffer& offer, int button)
{
    if (!offer.shared)
        return;
    const Shared& shared = *offer.shared;
    switch (button) {
    case 0: {
        // The setting takes the id that add returns, so adding has to come first.
        std::string id = ThemeLibrary::add(shared.name, shared.style);
        Settings::standard().set("theme", id);
        break;
    }
    case 1: ThemeLibrary::add(shared.name, shared.style); break;
    default:
        // Only the one file the read stored; a failure leaves it.
        if (shared.style.imagePath) {
            // The error_code forms report trouble without throwing. The directory test is there
            // because remove would also delete an empty folder.
            std::error_code error;
            if (!std::filesystem::is_directory(*shared.style.imagePath, error))
                std::filesystem::remove(*shared.style.imagePath, error);
        }
        break;
    }
}

} // namespace ovra::ThemeSharing
