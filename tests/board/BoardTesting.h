#pragma once

#include "board/BoardStore.h"

#include "platform/Files.h"
#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace ovra::testing {

// A private folder for one test, removed afterwards.
inline std::string makeTestFolder()
{
    std::string pattern = std::string(::testing::TempDir()) + "/ovra-board-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A store on a board file in a fresh folder, on virtual time.
class BoardFixture : public ::testing::Test {
protected:
    BoardFixture() : folder(makeTestFolder()), path(folder + "/board.json") { MainLoop::setMain(&loop); }
    ~BoardFixture() override
    {
        store.reset();
        files::remove(folder);
    }

    BoardStore& open()
    {
        store = std::make_unique<BoardStore>(path);
        return *store;
    }
    // Lets the debounced save run.
    void settle() { loop.advance(std::chrono::seconds(1)); }
    double nowMs() const { return BoardStore::nowMilliseconds(); }

    VirtualLoop loop;
    std::string folder;
    std::string path;
    std::unique_ptr<BoardStore> store;
};

inline BoardRecords::Todo task(std::string id, double updatedAt, std::string title = "t")
{
    BoardRecords::Todo t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.updatedAt = updatedAt;
    return t;
}

} // namespace ovra::testing
