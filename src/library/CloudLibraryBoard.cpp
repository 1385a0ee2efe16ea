// The board (tasks, notes, labels) kept in step with the service's copy, item by item.
#include "library/CloudLibrary.h"

#include "board/BoardJson.h"
#include "board/BoardStore.h"

#include <stdexcept>

namespace ovra {

namespace {
// Passed to message() along with the reply's body, as the text for a failed fetch.
constexpr const char* fetchFailed = "Couldn't sync your tasks and notes.";
constexpr const char* saveFailed = "Couldn't save your tasks and notes.";
} // namespace

// Fetches the service's board, merges it into the local one and sends back what the merge returns.
// Failures are thrown for the caller to report; an object that went away during a wait ends the
// coroutine quietly.
Task<void> CloudLibrary::syncBoard(std::string token)
{
    // Without a board there is nothing to keep in step, and that is no error.
    if (!services_.board)
        co_return;
    auto base = baseURL();
    if (!base)
        throw std::runtime_error(noBaseMessage);
    auto life = life_.token();
    HttpRequest fetch = signedRequest(*base, "api/board", token);
    fetch.maxBodyBytes = boardBytes;
    HttpResponse reply = co_await services_.http->send(std::move(fetch));
    if (!life)
        co_return;
    BoardRecords::Stored up;
    if (reply.status == 404) {
        // The service has no board until a computer sends one: this one's, as it is.
        up = services_.board->stored();
    } else if (reply.status != 200) {
        throw std::runtime_error(message(reply.body, fetchFailed));
    } else {
        auto remote = BoardJson::decode(reply.body);
        if (!remote)
            throw std::runtime_error("The online board couldn't be read.");
        // The merge changes the local board and returns the records the service still needs, so an
        // empty result below saves the second request.
        up = services_.board->merge(*remote);
    }
    if (up.tasks.empty() && up.notes.empty() && up.labels.empty())
        co_return;
    auto body = BoardJson::encode(up);
    if (!body)
        throw std::runtime_error("The board couldn't be written for the online library.");
    HttpRequest save = signedRequest(*base, "api/board", token);
    // The signed request is made as for the fetch, then turned into an upload by the lines below.
    save.method = "PUT";
    save.headers.emplace_back("Content-Type", "application/json");
    save.body = std::move(*body);
    // The reply to the save matters just for its status and error text, so it gets a cap of its
    // own instead of the board's.
    save.maxBodyBytes = waitBytes;
    HttpResponse saved = co_await services_.http->send(std::move(save));
    if (!life)
        co_return;
    if (saved.status != 200)
        throw std::runtime_error(message(saved.body, saveFailed));
}

} // namespace ovra
