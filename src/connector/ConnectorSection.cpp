/*
 * Builds the view that connects Claude to the app by opening a desktop bundle, copying a setup
 * command or opening a web page with the connector filled in, and that approves a pairing code.
 * The body is rebuilt from its state handles and from the cloud library it observes. A code moves
 * the pairing from Entering to Checking, then to Confirm when the lookup succeeds and to Done when
 * the decision is sent; a failed request returns it to Entering with an error. The background
 * tasks report back only through the state handles, and the typed code stays in its own state
 * until the pairing is reset.
 */
#include "connector/ConnectorSection.h"

#include "calendar/DateFormats.h"
#include "calendar/Url.h"
#include "connector/OvraConnector.h"
#include "connector/SetupCommand.h"
#include "kit/Components.h"
#include "kit/ThemeFont.h"
#include "library/CloudLibrary.h"
#include "platform/Clipboard.h"
#include "platform/InstallInfo.h"
#include "platform/Workspace.h"
#include "themes/services/OvraSignals.h"
#include "ui/Path.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <filesystem>

namespace ovra {

namespace {

using PairStep = ConnectorSection::PairStep;
using Pairing = ConnectorSection::Pairing;
using PairError = std::optional<std::string>;

// Only the file name; installedBundle joins it to the folder that holds the install marker.
constexpr const char* bundleName = "Ovra.mcpb";
constexpr const char* codePlaceholder = "ABCD-2345";
constexpr const char* allowedMessage = "Connected. Go back to Claude to carry on.";
constexpr const char* declinedMessage = "Declined.";

// Builds a new Pairing rather than changing the current one, so a client, host or message not
// passed in is empty. Going back to Entering this way drops the details of an earlier request.
Pairing at(PairStep step, std::string client = {}, std::string host = {}, std::string message = {})
{
    Pairing made;
    made.step = step;
    made.client = std::move(client);
    made.host = std::move(host);
    made.message = std::move(message);
    return made;
}

// Shared by the changes the user makes directly, opening the code field and resetting the pairing.
// Results that arrive from a task ease in and out instead.
ViewAnimation stepSpring() { return ViewAnimation::springy(Spring::withResponse(0.25, 1.0)); }

View note(const OverlayTheme& t, std::string text)
{
    return Text(std::move(text)).font(themeSystemFont(t, 11.5)).foreground(t.text.opacity(0.5)).fixedSize(false, true);
}

// Used for both pairing errors and the library's own error. The colour is the system orange, not
// one from the theme.
View failure(const OverlayTheme& t, const std::string& text)
{
    return Text(text).font(themeSystemFont(t, 11.5)).foreground(systemOrange()).fixedSize(false, true);
}

// The optional symbol is appended after the title, so it follows the text. The primary flag goes
// straight to the button style.
View action(const OverlayTheme& t, std::string title, std::optional<std::string> symbol, bool primary,
            std::function<void()> run)
{
    Views label{Text(std::move(title))};
    if (symbol)
        label.push_back(SymbolView(*symbol).font(Font::system(10, FontWeight::Bold)));
    return Button(HStack(Spacing(4), VAlign::Center, label), std::move(run))
        .buttonStyle(SmallThemedButtonStyle(t, primary, false))
        .lineLimit(1)
        .fixedSize();
}

// The danger flag only changes the colour; asking twice before something destructive is up to the
// caller, as the Disconnect button does.
View textButton(const OverlayTheme& t, std::string title, bool danger, std::function<void()> run)
{
    return Button(std::move(title), std::move(run))
        .buttonStyle(ButtonStyle::plain())
        .foreground(danger ? systemOrange() : t.text.opacity(0.75))
        .lineLimit(1)
        .fixedSize();
}

View row(const OverlayTheme& t, std::string icon, std::string title, std::string detail, View button)
{
    View tile = SymbolView(std::move(icon))
                    .font(Font::system(13, FontWeight::Medium))
                    .foreground(t.text.opacity(0.8))
                    .frame(28, 28)
                    .background(RoundedRectangle(7, t.text.opacity(0.08)));
    // The text column takes all the width left over, which pushes the button to the far edge and
    // keeps the buttons of different rows lined up. The detail is cut at the end of its one line
    // instead of making the row taller.
    View texts = VStack(Spacing(1), HAlign::Leading,
                        {Text(std::move(title)).font(themeSystemFont(t, 13, FontWeight::Semibold)).foreground(t.text),
                         Text(std::move(detail))
                             .font(themeSystemFont(t, 11.5))
                             .foreground(t.text.opacity(0.5))
                             .lineLimit(1)
                             .truncationMode(Truncation::Tail)})
                     .frame(Frame::maxWidth(infinity).align(Alignment::leading()));
    return HStack(Spacing(12), VAlign::Center, {tile, texts, button}).padding(12);
}

// The indent of 52 is where a row's text begins: 12 of padding, 28 for the icon tile and 12 of
// spacing. The insets under the web row use the same number, so a change to the row's sizes has to
// be made in all three places.
View divider(const OverlayTheme& t)
{
    return Rectangle(t.text.opacity(0.08)).frame(std::nullopt, 1).padding(Edge::Leading, 52);
}

// The lookup and the decision run as tasks of their own; each writes only the section's state, which
// outlives the section harmlessly.
Task<void> lookUp(CloudLibrary* cloud, std::string code, State<Pairing> pairing, State<PairError> error)
{
    // The code and the state handles are parameters by value, so the coroutine keeps its own
    // copies across the suspension; a reference to the caller's string could dangle. The library
    // is a plain pointer and has to outlive the task.
    std::optional<CloudLibrary::PairRequest> found;
    std::optional<std::string> failed;
    try {
        CloudLibrary::PairKey key{CloudLibrary::PairKey::Kind::Code, std::move(code)};
        found = co_await cloud->lookupPairing(std::move(key));
    } catch (const std::exception& e) {
        failed = e.what();
    }
    // The typed code isn't touched on failure, so the field comes back with the text still in it
    // and the reason shown below, ready to be corrected.
    if (failed) {
        error.set(failed);
        pairing.set(at(PairStep::Entering));
        co_return;
    }
    withAnimation(ViewAnimation::easeInOut(), [&] { pairing.set(at(PairStep::Confirm, found->client, found->host)); });
}

// Sends the answer for the code that was looked up. A failure leads back to Entering, not to
// Confirm, so the code is looked up again before another answer can be given.
Task<void> decide(CloudLibrary* cloud, std::string code, bool approve, State<Pairing> pairing, State<PairError> error)
{
    std::optional<std::string> failed;
    try {
        CloudLibrary::PairKey key{CloudLibrary::PairKey::Kind::Code, std::move(code)};
        co_await cloud->decidePairing(std::move(key), approve);
    } catch (const std::exception& e) {
        failed = e.what();
    }
    if (failed) {
        error.set(failed);
        pairing.set(at(PairStep::Entering));
        co_return;
    }
    // Done carries only a message; the client and host are left empty because that step doesn't
    // show them.
    withAnimation(ViewAnimation::easeInOut(), [&] {
        pairing.set(at(PairStep::Done, {}, {}, approve ? allowedMessage : declinedMessage));
    });
}

// The order matters: a running sync hides the time of the last one, and a library that has never
// synced has no time to format, so it reads just "Connected".
std::string statusText(const CloudLibrary& cloud)
{
    if (cloud.busy())
        return "Syncing…";
    if (!cloud.lastSync())
        return "Connected";
    return "Synced " + DateFormats::timeOnly().format(*cloud.lastSync());
}

} // namespace

// Counts code points that Unicode classes as letters or numbers, so separators and spaces don't
// matter: "ABCD-2345" gives 8, with or without the hyphen. Empty text gives 0.
size_t ConnectorSection::codeCharacters(std::string_view text)
{
    size_t count = 0;
    int32_t at = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    while (at < length) {
        UChar32 c;
        // U8_NEXT moves the index past the sequence it reads and gives a negative value for
        // malformed UTF-8, so the loop always advances and the check below leaves broken bytes out
        // of the count.
        U8_NEXT(bytes, at, length, c);
        if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)))
            ++count;
    }
    return count;
}

// Both values are encoded because the connector's address is itself a URL: a bare & inside it
// would end the parameter early and start another.
std::string ConnectorSection::connectorPage(const std::string& connectorURL)
{
    return "https://" + OvraConnector::assistantWebHost() +
           "/customize/connectors?modal=add-custom-connector&connectorName=" + Url::encodeQueryValue("Ovra") +
           "&connectorUrl=" + Url::encodeQueryValue(connectorURL);
}

// Without a bundle this does nothing, not even closing the overlay. With one, the overlay is asked
// to close before the file is handed to the system to open.
void ConnectorSection::installDesktop(const std::optional<std::string>& bundle)
{
    if (!bundle)
        return;
    OvraSignals::postCloseOverlay();
    Workspace::standard().openFile(*bundle);
}

// Looks for the bundle in the folder of the install marker that belongs to this executable. Gives
// nothing when the executable's path is unknown or no regular file has that name there, and that
// answer is kept for the life of the process too.
std::optional<std::string> ConnectorSection::installedBundle()
{
    // Looked for once: an installation doesn't change under a running executable.
    static const std::optional<std::string> found = []() -> std::optional<std::string> {
        std::string executable = InstallInfo::executablePath();
        if (executable.empty())
            return std::nullopt;
        std::filesystem::path bundle =
            std::filesystem::path(InstallInfo::markerFor(executable)).parent_path() / bundleName;
        // With an error code the check returns false instead of throwing, so a folder that can't
        // be read counts as having no bundle.
        std::error_code error;
        if (!std::filesystem::is_regular_file(bundle, error))
            return std::nullopt;
        return bundle.string();
    }();
    return found;
}

View ConnectorSection::body() const
{
    // The closure holds a copy of the section, not this, so it doesn't depend on the section
    // object that body was called on.
    ConnectorSection self = *this;
    return Component("ConnectorSection", [self](Scope& s) {
        CloudLibrary* cloud = self.cloud;
        s.observe(observing(*cloud));
        // The two copied flags are only ever set to true here, so the changed label and hint stay
        // for as long as the component's state does.
        auto copied = s.state(false);
        auto copiedLink = s.state(false);
        auto confirmDisconnect = s.state(false);
        auto pairing = s.state(Pairing{});
        auto pairCode = s.state(std::string());
        auto pairError = s.state(PairError());
        const OverlayTheme& t = self.theme;
        std::string webHost = OvraConnector::assistantWebHost();
        std::string command = SetupCommand::forThisExecutable();

        // Shared by the text field and the Next button. The length is tested here as well as in
        // the button's disabled state, because the field calls this without going through the
        // button. The step test lets only one lookup start from a given entry, since the step is
        // Checking from then on.
        auto checkCode = [cloud, pairing, pairCode, pairError] {
            if (pairing->step != PairStep::Entering || codeCharacters(*pairCode) < codeLength)
                return;
            // The step and the error are set before the task is spawned. Set afterwards, they
            // could overwrite a result the task had already written.
            pairing.set(at(PairStep::Checking));
            pairError.set(std::nullopt);
            spawn(lookUp(cloud, *pairCode, pairing, pairError));
        };
        // Serves both Cancel and OK. Clearing the code and the error along with the step means the
        // next "Enter code" starts with an empty field.
        auto resetPairing = [pairing, pairCode, pairError] {
            withAnimation(stepSpring(), [&] { pairing.set(at(PairStep::Idle)); });
            pairCode.set({});
            pairError.set(std::nullopt);
        };

        // The pairing controls, by step.
        Views pairingViews;
        // This is the value as of the current build and decides what is drawn. The callbacks hold
        // the state handles instead, so they read what is current when they are clicked.
        const Pairing& now = *pairing;
        switch (now.step) {
        case PairStep::Idle:
            break;
        case PairStep::Entering:
        case PairStep::Checking: {
            // Both steps draw the same controls, so the field and its text stay in place during
            // the lookup; only the button's title and its disabled state change.
            bool checking = now.step == PairStep::Checking;
            View field = TextField(codePlaceholder, pairCode.binding(), checkCode)
                             .font(Font::system(14, FontWeight::Medium, FontDesign::Monospaced))
                             .padding(EdgeInsets{6, 10, 6, 10})
                             .background(RoundedRectangle(8, t.text.opacity(0.1)));
            View next = action(t, checking ? "Checking…" : "Next", std::nullopt, true, checkCode)
                            .disabled(checking || codeCharacters(*pairCode) < codeLength);
            pairingViews.push_back(VStack(
                Spacing(6), HAlign::Leading,
                {Text("The code on Claude's sign-in page").font(themeSystemFont(t, 11.5)).foreground(t.text.opacity(0.6)),
                 HStack(Spacing(6), VAlign::Center, {field, next, textButton(t, "Cancel", false, resetPairing)})}));
            break;
        }
        case PairStep::Confirm: {
            // Both buttons get a copy of the code, so the answer is sent for the code on hand when
            // this question was drawn.
            std::string code = *pairCode;
            auto choose = [cloud, code, pairing, pairError](bool approve) {
                spawn(decide(cloud, code, approve, pairing, pairError));
            };
            // The client and host come from the lookup's answer, so the user sees who is asking
            // before choosing.
            pairingViews.push_back(VStack(
                Spacing(8), HAlign::Leading,
                {Text("Let " + now.client + " (" + now.host +
                      ") make, change and apply your Ovra themes, and read and add to your tasks and notes?")
                     .font(themeSystemFont(t, 12.5, FontWeight::Medium))
                     .foreground(t.text)
                     .fixedSize(false, true),
                 HStack(Spacing(6), VAlign::Center,
                        {action(t, "Allow", std::nullopt, true, [choose] { choose(true); }),
                         action(t, "Don't allow", std::nullopt, false, [choose] { choose(false); })})}));
            break;
        }
        case PairStep::Done:
            pairingViews.push_back(HStack(Spacing(6), VAlign::Center,
                                          {Text(now.message)
                                               .font(themeSystemFont(t, 12, FontWeight::Medium))
                                               .foreground(t.text.opacity(0.8))
                                               .fixedSize(false, true),
                                           Spacer(), textButton(t, "OK", false, resetPairing)}));
            break;
        }
        // Drawn outside the switch, so the message appears under whichever controls are showing.
        // It goes away when a new check starts or the pairing is reset.
        if (*pairError)
            pairingViews.push_back(failure(t, **pairError));

        // The library's status and its buttons.
        Views status;
        // Having a token is what counts as connected: without one there is no status line, and the
        // Sync and Disconnect buttons below are left out as well.
        if (cloud->token())
            status.push_back(HStack(Spacing(6), VAlign::Center,
                                    {Circle(systemGreen().opacity(0.85)).frame(6, 6), Text(statusText(*cloud))})
                                 .foreground(t.text.opacity(0.6)));
        Views buttons;
        // Offered only while no pairing is under way, as the other steps bring their own buttons
        // for moving on.
        if (now.step == PairStep::Idle)
            buttons.push_back(textButton(t, "Enter code", false, [pairing] {
                withAnimation(stepSpring(), [&] { pairing.set(at(PairStep::Entering)); });
            }));
        if (cloud->token()) {
            buttons.push_back(
                textButton(t, "Sync now", false, [cloud] { spawn(cloud->sync()); }).disabled(cloud->busy()));
            // Disconnecting takes two clicks. The first sets the flag, which turns the title into
            // "Really disconnect?" in the warning colour; the second finds the flag set, starts
            // the disconnect and clears the flag again.
            bool armed = *confirmDisconnect;
            buttons.push_back(textButton(t, armed ? "Really disconnect?" : "Disconnect", armed,
                                         [cloud, confirmDisconnect] {
                                             if (*confirmDisconnect) {
                                                 spawn(cloud->disconnect());
                                                 confirmDisconnect.set(false);
                                             } else {
                                                 confirmDisconnect.set(true);
                                             }
                                         })
                                  .help("Deletes your online library, which signs Claude out"));
        }
        status.push_back(HStack(Spacing(16), VAlign::Center, buttons));

        std::string connectorURL = cloud->connectorURL().value_or("");
        auto openInClaude = [connectorURL, copiedLink] {
            std::string page = connectorPage(connectorURL);
            // Despite its name, this flag puts nothing on the clipboard. It switches the note
            // under the web row from explaining the approval to telling the user which buttons to
            // click on the page.
            withAnimation(ViewAnimation::easeInOut(), [&] { copiedLink.set(true); });
            OvraSignals::postCloseOverlay();
            Workspace::standard().open(page);
        };
        Views under{note(t, *copiedLink ? "In " + webHost + ", click Add, then Connect. Ovra then asks you to approve."
                                        : "Claude asks Ovra to approve when you connect, so only you can let it in. It "
                                          "can change your themes and read and add to your tasks and notes, nothing "
                                          "else.")};
        // The block is added only when it has something in it; an empty stack would still take up
        // the column's spacing of 10.
        if (!pairingViews.empty())
            under.push_back(VStack(Spacing(8), HAlign::Leading, pairingViews));
        under.push_back(VStack(Spacing(8), HAlign::Leading, status).font(themeSystemFont(t, 11.5, FontWeight::Medium)));
        View web = VStack(Spacing(0), HAlign::Leading,
                          {row(t, "globe", webHost, "Web and phone",
                               action(t, "Add", std::string("arrow.up.right"), true, openInClaude)
                                   .help("Opens " + webHost + " with Ovra's connector filled in")),
                           VStack(Spacing(10), HAlign::Leading, under).padding(EdgeInsets{0, 52, 12, 12})});

        // The button is disabled when there is no bundle, and installDesktop makes the same check
        // itself.
        std::optional<std::string> bundle = self.desktopBundle;
        auto copyCommand = [command, copied] {
            // The very text that the button's help shows is what lands on the clipboard, so the
            // user can read the command before pasting it.
            Clipboard::shared().setText(command);
            withAnimation(ViewAnimation::easeInOut(), [&] { copied.set(true); });
        };
        // The radius of 12 matches the background's, so the outline follows the edge of the filled
        // box.
        auto continuous = [](Rect r) { return Path::roundedRect(r, 12, true); };
        View box = VStack(Spacing(0), HAlign::Leading,
                          {row(t, "macwindow", "Claude Desktop", "Installs in one click",
                               action(t, "Add", std::nullopt, false, [bundle] { installDesktop(bundle); })
                                   .disabled(!bundle)),
                           divider(t),
                           row(t, "terminal", "Claude Code",
                               *copied ? "Command copied, paste it in a terminal" : "Copies the setup command",
                               action(t, *copied ? "Copied" : "Copy",
                                      *copied ? std::optional<std::string>("checkmark") : std::nullopt, false,
                                      copyCommand)
                                   .help(command)),
                           divider(t), web})
                       .background(RoundedRectangle(12, t.text.opacity(0.06)))
                       .overlay(StrokeBorder(continuous, t.text.opacity(0.08), {1}));

        Views column{SectionTitle("Claude", t),
                     note(t, "Describe a theme, like “a foggy harbour at dawn”, and Claude makes it and shows you a "
                             "preview."),
                     box};
        // This is the library's own error, kept apart from the pairing error: it goes below the
        // whole box, while a pairing error sits beside the code controls.
        if (cloud->error())
            column.push_back(failure(t, *cloud->error()));
        return VStack(Spacing(10), HAlign::Leading, column);
    });
}

} // namespace ovra
