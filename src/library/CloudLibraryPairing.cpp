/*
 * Connects this computer to an online library and lets an outside client pair with it. A link
 * gives an id, a lookup says who is asking, the user answers, and the decision goes to the
 * service. If no library exists, one is created first and held in memory through `token_` and
 * `heldUntilAllowed_`; approval adopts it, while a denial or failure deletes and forgets it.
 * Coroutines here take a life token before waiting and test it before touching members again.
 * Network and service errors travel as exceptions up to the link's flow, which shows them, except
 * that connect() records its own.
 */
#include "library/CloudLibrary.h"
#include "connector/OvraConnector.h"
#include "library/CloudBase.h"
#include "library/Keychain.h"
#include "platform/Log.h"
#include "platform/ServedRequest.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "themes/services/OvraSignals.h"
#include "ui/ModalAlert.h"

#include <nlohmann/json.hpp>

namespace ovra {

namespace {

// Pairing ids, codes and tokens are secrets: nothing here logs them.
const Log log("library");

// Passed to message() with the reply's body when the service answers but gives no usable token.
constexpr const char* createFailedMessage = "Couldn't create your online library.";

// A text of the service's as the alert may show it: no control characters, at most `characters`.
std::string cleaned(std::string_view text, size_t characters)
{
    // Filtered byte by byte and cut to length afterwards, so removed characters don't count:
    // "A\nB" becomes "AB", two characters long.
    std::string clean;
    clean.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == 0x7f)
            continue;
        // C1 controls (U+0080–U+009F) come as C2 80–9F in UTF-8.
        if (c == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
            ++at;
            continue;
        }
        clean += text[at];
    }
    return text::firstCharacters(clean, characters);
}

// Names the host when a base address is set and falls back to a general name when there is none.
std::string reachMessage(const std::optional<std::string>& base)
{
    return "Couldn't reach " + (base ? CloudBase::host(*base) : std::string("Ovra's web service")) + ".";
}

void showFailure(const std::string& message)
{
    ModalAlert alert;
    alert.style = ModalAlert::Style::Warning;
    alert.title = "Couldn't connect";
    alert.detail = message;
    alert.run();
}

} // namespace

std::optional<std::string> CloudLibrary::pairingID(const std::string& url)
{
    constexpr std::string_view prefix = "ovra://pair";
    if (url.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    std::string_view rest = std::string_view(url).substr(prefix.size());
    if (!rest.empty() && rest.front() != '?' && rest.front() != '/' && rest.front() != '#')
        return std::nullopt;
    size_t question = rest.find('?');
    // A question mark after '#' belongs to the fragment and starts no query. With no '#' find()
    // gives npos, the largest value, so the comparison lets the link through.
    if (question == std::string_view::npos || question > rest.find('#'))
        return std::nullopt;
    std::string_view query = rest.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        size_t equals = item.find('=');
        // Names are decoded before they are compared, so %69d=abc counts as an id too. Without an
        // equals sign, substr takes the whole item as the name.
        if (percentDecode(item.substr(0, equals)) != "id")
            continue;
        // Only the first id counts, even when it is empty.
        if (equals == std::string_view::npos)
            return std::nullopt;
        std::string id = percentDecode(item.substr(equals + 1));
        // The length is measured in bytes after decoding, so escapes in the link don't count
        // against it.
        if (id.empty() || id.size() > pairingIDBytes)
            return std::nullopt;
        return id;
    }
    return std::nullopt;
}

// Asks the service for a new library and takes its token. HTTP and parse failures aren't thrown
// but end up in setError(), so a caller tells success by `token_` being set.
Task<void> CloudLibrary::connect(Keeping keeping)
{
    auto life = life_.token();
    busy_ = true;
    changed();
    auto base = baseURL();
    std::optional<std::string> made;
    std::optional<std::string> failure;
    if (!base) {
        failure = std::string(noBaseMessage);
    } else {
        HttpRequest request;
        request.method = "POST";
        request.url = CloudBase::join(*base, "api/library");
        request.timeout = std::chrono::duration_cast<Duration>(Seconds(requestTimeoutSeconds));
        // A redirect to another origin is refused, so the new token can't come from a different
        // host than the one asked.
        request.crossOrigin = CrossOriginRedirect::Refuse;
        request.maxBodyBytes = waitBytes;
        try {
            HttpResponse reply = co_await services_.http->send(std::move(request));
            json::Value answer;
            if (reply.status == 201) {
                try {
                    answer = json::Value::parse(reply.body);
                } catch (const std::exception& e) {
                    failure = e.what();
                }
            }
            // For a status other than 201 `answer` is still null, so there is no token and the
            // reply's own message becomes the failure.
            const json::Value* token = answer.is_object() ? json::find(answer, "token") : nullptr;
            if (!failure && reply.status == 201 && token && token->is_string() && !token->get<std::string>().empty())
                made = token->get<std::string>();
            else if (!failure)
                failure = message(reply.body, createFailedMessage);
        } catch (const HttpError& e) {
            failure = e.what();
        }
    }
    if (!life)
        co_return;
    if (failure) {
        log.info("Couldn't create an online library: {}", *failure);
        busy_ = false;
        setError(*failure);
        co_return;
    }
    // These notes say what the previous library was last sent. Without them the first merge with
    // the new one sends the current theme and rules.
    settings().remove("cloudLastTheme");
    settings().remove("cloudLastRules");
    if (keeping == Keeping::UntilAllowed) {
        // In memory only: nothing reaches the keychain or the service's document before "Allow".
        keyringNote_.reset();
        token_ = std::move(made);
        // Tells decidePairing() to adopt this token on approval and discardHeldLibrary() that it
        // may delete the library.
        heldUntilAllowed_ = true;
        followToken();
        error_.reset();
        busy_ = false;
        changed();
        co_return;
    }
    // Waits as well, so the object's life is tested once more before the busy state is cleared.
    co_await adopt(std::move(*made));
    if (life) {
        busy_ = false;
        changed();
    }
}

// Sends one action, "lookup", "approve" or "deny", for a pairing and returns the reply's object.
// Every other outcome is an exception; transport errors pass through as they come.
Task<json::Value> CloudLibrary::pairCall(const PairKey& key, const std::string& action)
{
    if (!token_)
        throw PairingError("Connect Ovra in " + OvraConnector::assistantWebHost() + " first.");
    auto base = baseURL();
    if (!base)
        throw PairingError(noBaseMessage);
    json::Value body = {{"action", action}};
    // The service looks a pairing up by the link's id or by a code, and the field's name tells it
    // which.
    body[key.kind == PairKey::Kind::Id ? "id" : "code"] = key.value;
    HttpRequest request;
    request.method = "POST";
    request.url = CloudBase::join(*base, "api/oauth/pair");
    request.headers.emplace_back("Authorization", "Bearer " + *token_);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = json::write(body);
    request.timeout = std::chrono::duration_cast<Duration>(Seconds(requestTimeoutSeconds));
    request.crossOrigin = CrossOriginRedirect::Refuse;
    request.maxBodyBytes = waitBytes;
    HttpResponse reply = co_await services_.http->send(std::move(request));
    if (reply.status == 200) {
        json::Value answer;
        try {
            answer = json::Value::parse(reply.body);
        } catch (const std::exception& e) {
            throw PairingError(e.what());
        }
        // A 200 whose body is valid JSON but no object falls through to the error below.
        if (answer.is_object())
            co_return answer;
    }
    throw PairingError(message(reply.body, reachMessage(base)));
}

// Makes sure there is a library first, as the call needs its token. `keeping` decides whether a
// library made here is kept at once or held until the user allows the pairing.
Task<CloudLibrary::PairRequest> CloudLibrary::lookupPairing(PairKey key, Keeping keeping)
{
    auto life = life_.token();
    if (!token_) {
        co_await connect(keeping);
        if (!life)
            throw PairingError(reachMessage(baseURL()));
        // connect() doesn't throw, so its recorded error is turned into an exception here.
        if (!token_)
            throw PairingError(error_.value_or(reachMessage(baseURL())));
    }
    // Named, not temporaries: GCC 12 ends a temporary of a co_await's expression too early.
    const std::string action = "lookup";
    json::Value reply = co_await pairCall(key, action);
    // Holds `reply` by reference, so it is used only while that is in scope. Missing or other
    // values come back empty.
    auto textOf = [&reply](const char* key) -> std::optional<std::string> {
        const json::Value* value = json::find(reply, key);
        return value && value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
    };
    PairRequest found;
    // A name made up of control characters alone is empty once cleaned and leaves the request's
    // default in place.
    if (auto client = textOf("client"))
        if (std::string shown = cleaned(*client, pairClientCharacters); !shown.empty())
            found.client = shown;
    if (auto host = textOf("host"))
        found.host = cleaned(*host, pairHostCharacters);
    if (auto code = textOf("code"))
        found.code = cleaned(*code, pairCodeCharacters);
    co_return found;
}

// Sends the answer first and acts on it after the service accepted it: if the call throws, a held
// library is neither adopted nor synchronised.
Task<void> CloudLibrary::decidePairing(PairKey key, bool approve)
{
    auto life = life_.token();
    const std::string action = approve ? "approve" : "deny";
    co_await pairCall(key, action);
    if (!life || !approve)
        co_return;
    if (heldUntilAllowed_ && token_) {
        // Allowed: the library made for this pairing is kept like any other from now on.
        co_await adopt(*token_);
        co_return;
    }
    // The library was already kept, so a sync is enough to bring it up to date for the new client.
    co_await sync();
}

// Does nothing unless a library is being held, so failure and denial paths can call it without
// asking whether one was made.
Task<void> CloudLibrary::discardHeldLibrary()
{
    if (!heldUntilAllowed_ || !token_)
        co_return;
    auto life = life_.token();
    // A copy to compare with afterwards: if another token was taken during the wait, that one must
    // not be forgotten.
    std::string token = *token_;
    if (auto base = baseURL()) {
        HttpRequest request;
        request.method = "DELETE";
        request.url = CloudBase::join(*base, "api/library");
        request.headers.emplace_back("Authorization", "Bearer " + token);
        request.timeout = std::chrono::duration_cast<Duration>(Seconds(requestTimeoutSeconds));
        request.crossOrigin = CrossOriginRedirect::Refuse;
        request.maxBodyBytes = waitBytes;
        try {
            HttpResponse reply = co_await services_.http->send(std::move(request));
            // A refused or failed deletion is logged and goes no further, as the pairing has
            // already ended for the user.
            if (!reply.ok())
                log.info("The unused online library wasn't deleted: status {}", reply.status);
        } catch (const HttpError& e) {
            log.info("The unused online library wasn't deleted: {}", e.what());
        }
    }
    // Forgotten whatever the service said: it holds nothing of this computer's, and a token no one
    // allowed isn't kept.
    if (life && token_ == token && heldUntilAllowed_)
        forget();
}

void CloudLibrary::approveFromLink(const std::string& url)
{
    // A link without a usable id is dropped without a message, before any window or request.
    auto id = pairingID(url);
    if (!id)
        return;
    // The menu goes; the question's own window comes to the front above the overlays.
    OvraSignals::postCloseOverlay();
    spawn(pairFromLink(std::move(*id)));
}

// The whole conversation behind a link: look up, ask, send the answer, clean up.
Task<void> CloudLibrary::pairFromLink(std::string id)
{
    auto life = life_.token();
    PairKey key{PairKey::Kind::Id, std::move(id)};
    PairRequest request;
    // Failures are carried out of the catch blocks in this variable because C++ allows no co_await
    // inside a handler, and the cleanup has to wait.
    std::optional<std::string> failure;
    try {
        request = co_await lookupPairing(key, Keeping::UntilAllowed);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!life)
        co_return;
    if (failure) {
        showFailure(*failure);
        // The lookup may have made a library before it failed, so it is discarded here too.
        co_await discardHeldLibrary();
        co_return;
    }
    if (!life)
        co_return;
    ModalAlert question;
    // The client's name, host and code come from the service and have been cleaned and shortened
    // by lookupPairing().
    question.title = "Let " + request.client + " use your Ovra themes, tasks and notes?";
    question.detail = request.client + " (" + request.host + ") will be able to make, change and apply your Ovra themes, " +
                      "and read and add to your tasks and notes. " +
                      "Nothing else: not your calendar, meetings or files.\n\n" + "The sign-in page shows the code " +
                      request.code + ". " + "Only allow this if you just started connecting.";
    // Any page can open the link, so the default answer is the safe one.
    question.buttons = {"Don't Allow", "Allow"};
    // Buttons are counted from 0, so 1 is "Allow"; any other result counts as a denial.
    bool approve = question.run() == 1;
    // The object can go away while the question is open, so its life is tested before the answer
    // is sent.
    if (!life)
        co_return;
    try {
        co_await decidePairing(key, approve);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!life)
        co_return;
    if (failure) {
        showFailure(*failure);
        co_await discardHeldLibrary();
        co_return;
    }
    // After a denial a library made for this pairing has no further use. One the user had before
    // isn't held and stays.
    if (!approve)
        co_await discardHeldLibrary();
}

} // namespace ovra
