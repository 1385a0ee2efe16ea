#include "themes/ThemeSharing.h"

#include "platform/Log.h"
#include "platform/Settings.h"
#include "themes/Scene.h"
#include "themes/ThemeLibrary.h"
#include "ui/ModalAlert.h"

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

void showFailure(const std::string& detail)
{
    ModalAlert alert;
    alert.style = ModalAlert::Style::Warning;
    alert.title = "Couldn't add that theme";
    alert.detail = detail;
    alert.run();
}

} // namespace

void offerImport(const std::function<Shared()>& read)
{
    Shared shared;
    try {
        shared = read();
    } catch (const ReadError& e) {
        showFailure(message(e.failure()));
        return;
    } catch (const std::exception& e) {
        showFailure(e.what());
        return;
    }
    ModalAlert offer;
    offer.title = "Add the theme \u201c" + shared.name + "\u201d?";
    offer.detail = offerDetail;
    if (carriesOwnCode(shared.style))
        offer.detail += std::string("\n\n") + ownCodeWarning;
    offer.buttons = {"Add and use", "Add", "Cancel"};
    switch (offer.run()) {
    case 0: {
        std::string id = ThemeLibrary::add(shared.name, shared.style);
        Settings::standard().set("theme", id);
        break;
    }
    case 1: ThemeLibrary::add(shared.name, shared.style); break;
    default:
        // Only the one file the read stored; a failure leaves it.
        if (shared.style.imagePath) {
            std::error_code error;
            if (!std::filesystem::is_directory(*shared.style.imagePath, error))
                std::filesystem::remove(*shared.style.imagePath, error);
        }
        break;
    }
}

} // namespace ovra::ThemeSharing
