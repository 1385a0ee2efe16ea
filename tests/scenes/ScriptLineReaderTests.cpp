/*
 * Checks how text that arrives in arbitrary chunks is put back into lines, under a limit of 4
 * characters a line. A table of cases goes through read(), which appends one chunk at a time and
 * drains the reader before the next. The two modes differ at a longer line: one ends the reading,
 * the other drops that line and resumes after its newline.
 */
#include "scenes/ScriptLineReader.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ovra;
using Overlong = ScriptLineReader::Overlong;
using Next = ScriptLineReader::Next;

namespace {

// Every line the reader gives for the chunks, then "<end>" when it ended.
std::vector<std::string> read(Overlong mode, std::vector<std::string> chunks)
{
    // The newline doesn't count towards the limit: "abcd\n" passes, "abcde" doesn't.
    ScriptLineReader reader(mode, 4);
    std::vector<std::string> out;
    std::string line;
    for (const std::string& chunk : chunks) {
        reader.append(chunk);
        // One chunk may complete several lines, so the reader is asked until it needs more; an
        // unfinished line stays inside it for the next chunk.
        for (Next n; (n = reader.next(line)) != Next::NeedMore;) {
            if (n == Next::Ended) {
                out.push_back("<end>");
                return out;
            }
            out.push_back(line);
        }
    }
    return out;
}

} // namespace

TEST(ScriptLineReader, FramesLinesWhateverTheChunks)
{
    using L = std::vector<std::string>;
    struct Case {
        std::string name;
        Overlong mode;
        L chunks;
        L lines;
    };
    for (const Case& c : std::vector<Case>{
             {"whole lines", Overlong::Ends, {"ab\ncd\n"}, {"ab", "cd"}},
             {"split across chunks, empty lines kept", Overlong::Ends, {"a", "b\n\nc", "d\n"}, {"ab", "", "cd"}},
             {"no newline yet", Overlong::Ends, {"abcd"}, {}},
             {"exactly the limit", Overlong::Skips, {"abcd\n"}, {"abcd"}},
             {"the parent ends at an overlong line, even one arriving whole", Overlong::Ends, {"ab\nabcde\ncd\n"}, {"ab", "<end>"}},
             {"the parent ends before the newline comes", Overlong::Ends, {"ab\nabc", "de"}, {"ab", "<end>"}},
             {"the child skips an overlong line and goes on", Overlong::Skips, {"ab\nabcde\ncd\n"}, {"ab", "cd"}},
             {"the child skips one spread over chunks", Overlong::Skips, {"abc", "def", "gh", "ij\nok\n"}, {"ok"}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.mode, c.chunks), c.lines);
    }
}
