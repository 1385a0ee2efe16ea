/*
 * Runs JsonDocument against real files, each test in a folder of its own. Updates go through a
 * callback that gets the file's current contents and returns a Decision, and the tests then look
 * at both the reported outcome and the disk. They cover updates racing from two threads, contents
 * that can't be used being kept under another name, and stamps that tell one replacement from the
 * next.
 */
#include "BoardTesting.h"

#include "platform/JsonDocument.h"

#include <sys/stat.h>

#include <filesystem>
#include <thread>

namespace ovra {
namespace {

class JsonDocumentFile : public ::testing::Test {
protected:
    // Runs after each test, failed ones included, so no folder outlives its fixture.
    ~JsonDocumentFile() override { files::remove(folder); }
    size_t asideCount() const
    {
        size_t n = 0;
        // Each comparison adds 0 or 1, so n ends as the number of names holding the marker.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            n += entry.path().filename().string().find(".unreadable-") != std::string::npos;
        return n;
    }
    // Must stay declared before path: members are initialised in declaration order, and path is
    // built from folder.
    std::string folder = testing::makeTestFolder();
    std::string path = folder + "/doc.json";
};

TEST_F(JsonDocumentFile, ConcurrentReadMergeWritesLoseNothing)
{
    // Each update reads a count and writes it plus one; without the lock, increments get lost.
    auto bump = [this] {
        // Each thread has its own object on the same path, so the exclusion has to work between
        // objects, not just inside one.
        JsonDocument document(path);
        for (int i = 0; i < 100; ++i)
            document.update([](const JsonDocument::Contents& c) {
                // No file yet counts as 0, so the first update writes "1" and two threads of 100
                // updates end at 200.
                int n = c.state == JsonDocument::State::Present ? std::stoi(c.text) : 0;
                return JsonDocument::Decision{std::to_string(n + 1), false};
            });
    };
    std::thread a(bump), b(bump);
    a.join();
    b.join();
    EXPECT_EQ(JsonDocument(path).read().text, "200");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(JsonDocumentFile, WhatCantBeDecodedIsMovedAsideBeforeAWrite)
{
    JsonDocument document(path, 64);
    EXPECT_EQ(document.read().state, JsonDocument::State::Missing);
    files::writeAtomically(path, "garbage");
    // An empty Decision writes nothing, and then nothing is moved either: the file keeps its text.
    auto outcome = document.update([](const JsonDocument::Contents&) { return JsonDocument::Decision{}; });
    EXPECT_FALSE(outcome.written);
    EXPECT_EQ(files::read(path), "garbage");

    // The true says that the text, though read, made no sense to the caller; that is what has it
    // set aside.
    outcome = document.update([](const JsonDocument::Contents& c) {
        EXPECT_EQ(c.text, "garbage");
        return JsonDocument::Decision{"{}", true};
    });
    ASSERT_TRUE(outcome.setAside);
    EXPECT_EQ(files::read(*outcome.setAside), "garbage");
    EXPECT_EQ(files::read(path), "{}");

    // Over the size cap: never read, kept aside all the same.
    files::writeAtomically(path, std::string(100, ' '));
    EXPECT_EQ(document.read().state, JsonDocument::State::Unreadable);
    outcome = document.update([](const JsonDocument::Contents&) { return JsonDocument::Decision{"{}", false}; });
    EXPECT_TRUE(outcome.setAside);
    EXPECT_EQ(asideCount(), 2u);
}

TEST_F(JsonDocumentFile, StampsChangeWithEveryReplacement)
{
    JsonDocument document(path);
    EXPECT_FALSE(document.stamp());
    files::writeAtomically(path, "{}");
    auto first = document.stamp();
    // The same bytes again: a stamp made from the contents alone would not change here.
    files::writeAtomically(path, "{}");
    ASSERT_TRUE(first && document.stamp());
    EXPECT_NE(*first, *document.stamp());
}

} // namespace
} // namespace ovra
