/*
 * Gives a connector test its own world: empty settings, a board in a temporary folder and time
 * from a virtual loop. The connector is reached through static functions, so the fixture plugs its
 * loop and board store in while it is built and takes them out again at the end. Tests go through
 * call for the raw answer, or through data, which builds on it, for parsed JSON.
 */
#pragma once

#include "../themes/ThemeTesting.h"

#include "board/BoardStore.h"
#include "connector/BoardTools.h"
#include "connector/OvraConnector.h"
#include "platform/Files.h"
#include "platform/VirtualLoop.h"
#include "themes/ThemeStyle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace ovra::testing {

int runConnectorChild(const std::string& role);

struct Answer {
    std::string text;
    bool isError = false;
    json::Value raw;
};

// Empty settings and an empty board on a file of its own, on virtual time (Thursday 2026-11-05,
// 11:00 in Berlin unless a test moves it).
class ConnectorTest : public ::testing::Test {
protected:
    ConnectorTest() : loop(utc(2026, 11, 5, 10, 0))
    {
        MainLoop::setMain(&loop);
        resetThemeSettings();
        char pattern[] = "/tmp/ovra-connector-board-XXXXXX";
        folder = ::mkdtemp(pattern);
        store = std::make_unique<BoardStore>(folder + "/board.json");
        OvraConnector::useBoardStore(store.get());
    }
    ~ConnectorTest() override
    {
        // The connector was handed a plain pointer, so it lets go before the store is destroyed,
        // and the store goes before the folder that holds its file.
        OvraConnector::useBoardStore(nullptr);
        store.reset();
        files::remove(folder);
        Settings::standard().removePersistentDomain();
        MainLoop::setMain(nullptr);
    }

    Answer call(const std::string& name, json::Value arguments = json::Value::object())
    {
        json::Value result = OvraConnector::call(name, arguments);
        Answer answer;
        answer.raw = result;
        if (result.contains("content") && !result["content"].empty())
            answer.text = result["content"][0].value("text", "");
        answer.isError = result.value("isError", false);
        return answer;
    }
    // The JSON a successful data tool answers.
    json::Value data(const std::string& name, json::Value arguments = json::Value::object())
    {
        Answer answer = call(name, std::move(arguments));
        // A failed expectation here is recorded but doesn't stop the test, so the caller goes on
        // with whatever was parsed.
        EXPECT_FALSE(answer.isError) << answer.text;
        json::Value parsed;
        EXPECT_TRUE(json::parse(answer.text, parsed)) << answer.text;
        return parsed;
    }
    Settings& settings() { return Settings::standard(); }

    VirtualLoop loop;
    std::string folder;
    std::unique_ptr<BoardStore> store;
};

} // namespace ovra::testing
