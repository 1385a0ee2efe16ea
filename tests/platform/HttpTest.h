#pragma once
// A real client on the virtual loop and a loopback server, with helpers to send and read errors.
#include "platform/LoopbackHttpServer.h"
#include "platform/QtHttpClient.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace ovra::test {

using namespace std::chrono_literals;

class HttpTest : public ::testing::Test {
protected:
    // Sends on the virtual loop and waits (in real time for the network) for the outcome.
    Outcome<HttpResponse> exchange(HttpRequest request)
    {
        std::optional<Outcome<HttpResponse>> result;
        spawn(collect(client, std::move(request), result));
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }, 1s)) << "no outcome";
        if (!result)
            return Outcome<HttpResponse>{{}, std::make_exception_ptr(std::runtime_error("no outcome"))};
        return *result;
    }

    static Task<void> collect(HttpClient& client, HttpRequest request, std::optional<Outcome<HttpResponse>>& out)
    {
        try {
            HttpResponse response = co_await client.send(std::move(request));
            out = Outcome<HttpResponse>{std::move(response), {}};
        } catch (...) {
            out = Outcome<HttpResponse>{{}, std::current_exception()};
        }
    }

    static HttpError::Kind kindOf(const Outcome<HttpResponse>& outcome, std::string& message)
    {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const HttpError& error) {
            message = error.what();
            return error.kind();
        }
    }

    VirtualLoop loop;
    bool installed = (MainLoop::setMain(&loop), true);
    LoopbackHttpServer server;
    QtHttpClient client;
};

} // namespace ovra::test
