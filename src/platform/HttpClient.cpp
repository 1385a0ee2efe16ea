/*
 * Holds the parts of an HTTP client that don't depend on how requests are sent: header lookup, the
 * awaitable form of start, and the wording of errors. The messages name the host alone, taken from
 * the URL by describeHost.
 */
#include "platform/HttpClient.h"

#include "platform/Format.h"
#include "platform/Localized.h"

#include <algorithm>
#include <cctype>

namespace ovra {

namespace {
bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    // The casts matter: tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name)
{
    for (const auto& [key, value] : headers)
        if (equalIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

Task<HttpResponse> HttpClient::send(HttpRequest request)
{
    // Lives in the coroutine frame, so a task destroyed while it waits aborts its request.
    HttpRequestHandle handle;
    // The callback may use request and handle by reference because both live in this coroutine's
    // frame. The outcome's value is read only when there is no error.
    co_return co_await awaitCallback<HttpResponse>([this, &request, &handle](Resolver<HttpResponse> resolver) {
        handle = start(std::move(request), [resolver](Outcome<HttpResponse> outcome) mutable {
            if (outcome.error)
                resolver.reject(outcome.error);
            else
                resolver.resolve(std::move(*outcome.value));
        });
    });
}

std::string tooLargeMessage(std::string_view host, size_t maxBodyBytes)
{
    std::string size;
    // The largest unit that divides the cap exactly is used, so the number is never rounded:
    // 4194304 gives 4 MiB, 2048 gives 2 KiB and 1536 stays in bytes.
    if (maxBodyBytes >= (size_t(1) << 20) && maxBodyBytes % (size_t(1) << 20) == 0)
        size = localized("{} MiB", maxBodyBytes >> 20);
    else if (maxBodyBytes >= 1024 && maxBodyBytes % 1024 == 0)
        size = localized("{} KiB", maxBodyBytes >> 10);
    else
        size = localized("{} bytes", maxBodyBytes);
    return localized("The reply from {} is larger than {}, so it was not loaded.", host, size);
}

std::optional<std::string> emptyReplacingHeader(const HttpRequest& request)
{
    for (const char* name : {"User-Agent", "Accept-Language"})
        for (const auto& [key, value] : request.headers)
            if (equalIgnoringCase(key, name) && value.empty())
                return localized("The request to {} has an empty {} header.", describeHost(request.url), name);
    return std::nullopt;
}

std::exception_ptr cancelledError(std::string_view host)
{
    return std::make_exception_ptr(
        HttpError(HttpError::Kind::Cancelled, localized("The request to {} was cancelled.", host)));
}

std::string describeHost(std::string_view url)
{
    auto scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    // The path is cut off before the search for "@", so one in the path or query isn't taken for
    // the end of the user information: "u:p@host:8443/a@b" gives "host:8443".
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);  // drop user information
    return rest.empty() ? std::string("an unnamed host") : std::string(rest);
}

} // namespace ovra
