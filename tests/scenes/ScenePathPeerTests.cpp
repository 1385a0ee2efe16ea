// Path data read here and by svg-pathdata, a second reader of the notation: where both accept a
// string they must draw the same moves, lines, curves and arcs (arcs as the same cubic curves, or
// at least to the same end points), and where one refuses what the other takes, the table says so.
#include "platform/ChildProcess.h"
#include "themes/ScenePath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ovra;
using Kind = ScenePathElement::Kind;

namespace {

// Both read it; ours takes it and the peer refuses it; ours refuses what the peer takes; neither.
enum class Reading { Same, OnlyOurs, OnlyPeer, Neither };

// One string with the outcome expected of the two readers; the reason is printed when the outcome
// differs.
struct Case {
    std::string data;
    Reading reading;
    const char* why;
};

// Hands all the strings to one node process as a single JSON argument and reads one JSON array
// back, so node starts once for the whole table. Entry i answers string i, and null there means
// the peer refused it. A peer that exits with an error makes this throw, which fails the test
// before anything is compared.
nlohmann::json peer(const std::vector<Case>& cases)
{
    nlohmann::json paths = nlohmann::json::array();
    for (const Case& c : cases)
        paths.push_back(c.data);
    ChildProcess::Options options;
    // env looks node up on the PATH, so its place needn't be known here.
    options.executable = "/usr/bin/env";
    options.arguments = {"node", std::string(OVRA_SOURCE_DIR) + "/tests/peers/svg-path-peer.mjs", paths.dump()};
    options.pipeOutput = true;
    options.timeLimit = std::chrono::milliseconds(30000);
    ChildProcess node(options);
    // The output is read to its end before the wait: a child blocked on a full pipe would never
    // exit while its parent only waited for it.
    std::string out = node.readAllOutput();
    // The status is checked before parsing, so a peer that could not run gives the hint about its
    // setup and not a JSON error.
    if (int status = node.wait(); status != 0)
        throw std::runtime_error("the svg-pathdata peer failed (" + std::to_string(status) +
                                 "); did scripts/setup run npm ci in tests/peers?");
    return nlohmann::json::parse(out);
}

// The move in front counts as a step too: 1,999 repeats make exactly 2,000 steps and are accepted,
// 2,000 repeats make 2,001 and are refused.
std::string repeated(const std::string& step, int times)
{
    std::string s = "M0 0";
    for (int i = 0; i < times; ++i)
        s += step;
    return s;
}

struct Point2 {
    double x, y;
};

// The tolerance is absolute, which suits coordinates of about 1 as the table uses. NaN is near
// nothing, not even itself, so it shows up as a mismatch.
bool near(double a, double b) { return std::abs(a - b) <= 1e-6; }

// Prints both control points whatever the kind, so for a line or a move those numbers carry no
// meaning.
std::string describe(const ScenePathElement& e)
{
    std::ostringstream s;
    s << "kind " << int(e.kind) << " (" << e.x1 << ", " << e.y1 << ") (" << e.x2 << ", " << e.y2 << ") (" << e.x << ", "
      << e.y << ")";
    return s.str();
}

// Whether one of our elements is the peer's command (a line, a cubic or a quadratic curve).
::testing::AssertionResult same(const ScenePathElement& e, const nlohmann::json& c)
{
    std::string kind = c["kind"];
    // The end point counts for all kinds. Control points are added where the kind has them, two
    // for a cubic and one for a quadratic; a kind this chain doesn't know fails and so can't slip
    // through as equal.
    bool ok = near(e.x, c["x"]) && near(e.y, c["y"]);
    if (kind == "line")
        ok = ok && e.kind == Kind::Line;
    else if (kind == "cubic")
        ok = ok && e.kind == Kind::Cubic && near(e.x1, c["x1"]) && near(e.y1, c["y1"]) && near(e.x2, c["x2"]) &&
             near(e.y2, c["y2"]);
    else if (kind == "quad")
        ok = ok && e.kind == Kind::Quad && near(e.x1, c["x1"]) && near(e.y1, c["y1"]);
    else
        ok = false;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ours " << describe(e) << ", the peer's " << c.dump();
}

// Our elements against the peer's commands, arcs included.
void compare(const VectorPath& ours, const nlohmann::json& theirs, const std::string& data)
{
    SCOPED_TRACE(data);
    std::size_t i = 0;
    // Hands out our elements in order, and null once they run out. The counter i is shared with
    // the last check, which finds elements of ours that the peer had no command for.
    auto next = [&]() -> const ScenePathElement* { return i < ours.elements.size() ? &ours.elements[i++] : nullptr; };
    for (const nlohmann::json& c : theirs) {
        std::string kind = c["kind"];
        if (kind == "move" || kind == "close") {
            const ScenePathElement* e = next();
            // A failed ASSERT leaves this function only, so the test goes on with the next string.
            // It also keeps the null pointer from being used below.
            ASSERT_TRUE(e) << "ours ends before the peer's " << c.dump();
            // For a close the kind alone is compared, not its coordinates.
            if (kind == "close") {
                EXPECT_EQ(e->kind, Kind::Close);
                continue;
            }
            EXPECT_EQ(e->kind, Kind::Move);
            EXPECT_TRUE(near(e->x, c["x"]) && near(e->y, c["y"])) << describe(*e) << " vs " << c.dump();
        } else if (kind == "arc") {
            // The peer keeps an arc as one command with a list of pieces, while ours stores the
            // pieces as ordinary elements. One command here can therefore use up several of ours,
            // which is why the two sides can't be walked with a common index.
            const nlohmann::json& cubics = c["cubics"];
            if (cubics.empty()) {  // ends where it starts: here a line to that point, there nothing
                const ScenePathElement* e = next();
                ASSERT_TRUE(e);
                EXPECT_EQ(e->kind, Kind::Line);
                EXPECT_TRUE(near(e->x, c["x"]) && near(e->y, c["y"])) << describe(*e);
                continue;
            }
            // The list isn't empty at this point, so last is set when the loop ends and the arc's
            // end point can be checked on its final piece.
            const ScenePathElement* last = nullptr;
            for (const nlohmann::json& piece : cubics) {
                last = next();
                ASSERT_TRUE(last) << "ours has fewer pieces for the arc " << c.dump();
                EXPECT_TRUE(same(*last, piece));
            }
            EXPECT_TRUE(near(last->x, c["x"]) && near(last->y, c["y"])) << "the arc ends at " << describe(*last);
        } else {
            const ScenePathElement* e = next();
            ASSERT_TRUE(e) << "ours ends before the peer's " << c.dump();
            EXPECT_TRUE(same(*e, c));
        }
    }
    EXPECT_EQ(i, ours.elements.size()) << "ours has more elements";
}

} // namespace

TEST(ScenePathPeer, ReadsPathDataAsSvgPathdataDoes)
{
    using R = Reading;
    // Numbers may touch as long as they can be told apart: m.1.1.2.2-.3.1 splits into .1 .1, then
    // .2 .2, then -.3 .1, a move and two relative lines. The limits are tried right at their edge:
    // "M0 0 L0 0" has 9 characters, and 3,992 spaces bring it to 4,001.
    std::vector<Case> cases = {
        {"M0 0 L1 1", R::Same, "lines"},
        {"M0 0 1 1 .5 0", R::Same, "pairs after a move are lines"},
        {"m.1.1.2.2-.3.1", R::Same, "pairs after a relative move are relative lines"},
        {"M0,0L.5.5", R::Same, "a second point starts a number"},
        {"M0 0 L5-3", R::Same, "a sign starts a number"},
        {"M0 0 L1E-1 2e+0-3.5e-1.25", R::Same, "exponents, either case, signed"},
        {"M0 0 L5. 0", R::Same, "a number may end in its point"},
        {"M0 0 H.5 V-.5 h.25 v.25 z l.1.1", R::Same, "horizontal and vertical lines; relative after a close"},
        {"M0 0 L1 1 Z m.5 .5 l.1 0", R::Same, "a relative move after a close starts at the subpath's start"},
        {"M-1 0 C-.5 -1 .5 1 1 0 S .5 .5 0 0", R::Same, "a smooth cubic reflects the last control point"},
        {"M0 0 S.5 .5 1 0", R::Same, "a smooth cubic after no cubic starts at the current point"},
        {"M0 0 C0 0 1 1 1 0 1 -1 0 -1 -1 0", R::Same, "curves repeat without their letter"},
        {"M0 0 Q.5 -1 1 0 T1 1 t-.5 0", R::Same, "smooth quadratics reflect the last control point"},
        {"M0 0 T1 1", R::Same, "a smooth quadratic after no quadratic"},
        {"M0 0 q.5-1 1 0 c.1.1.2.2.3.3", R::Same, "relative curves"},
        {"M0 0 A1 1 0 1 1 1 1", R::Same, "a large arc"},
        {"M0 0 A.1 .1 0 0 1 1 0", R::Same, "radii too small to reach are grown"},
        {"M-.5 0 a.5 .25 30 1 0 1 0", R::Same, "a turned ellipse, relative"},
        {"M0 0 A1 2 45 1 0 .5 .5 1 2 45 0 1 1 1", R::Same, "arcs repeat without their letter"},
        {"M0 0 A1 1 0 1 1 -.5 .5 z", R::Same, "an arc closed"},
        {"M0 0 a.3 .3 0 0 1 .6 0 .3 .3 0 0 1-.6 0", R::Same, "a circle of two arcs, numbers packed by signs"},
        {"M0 0 A0 1 0 0 1 1 1", R::Same, "a zero radius is a line"},
        {"M0 0 A1 1 0 0 0 0 0", R::Same, "an arc that ends where it starts"},
        {"M0 0 L1", R::Neither, "a number missing"},
        {"1 1 L2 2", R::Neither, "no command first"},
        {"M0 0 X1 1", R::Neither, "a letter that is no command"},
        {"M0 0 #", R::Neither, "a character that is no token"},
        {"M0 0 L1e400 0", R::Neither, "not finite"},
        {"M0 0 L1e 0", R::Neither, "an exponent without digits"},
        {"M0 0 L1e+ 0", R::Neither, "an exponent with a sign only"},
        {"M0 0 L. 1", R::Neither, "a lone point"},
        {"M0 0 L- 1", R::Neither, "a lone sign"},
        {"M 0 0 L 1\u00a01", R::Neither, "a no-break space between numbers"},
        {"M0 0 C1 1 2 2", R::Neither, "a curve short of numbers"},
        {"", R::Neither, "nothing"},
        {"M0 0 A1 1 0 11 1 1", R::OnlyPeer, "flags packed together: here a flag is a number of its own"},
        {"M0 0 a1 1 0 00.5.5", R::OnlyPeer, "flags packed into the end point"},
        {"M0 0 Z 1", R::OnlyPeer, "a number after a close (the peer drops it)"},
        {repeated("z", 2000), R::OnlyPeer, "more than 2,000 steps"},
        {"M0 0 L0 0" + std::string(3992, ' '), R::OnlyPeer, "more than 4,000 characters"},
        {repeated("z", 1999), R::Same, "2,000 steps"},
        {"L1 1", R::OnlyOurs, "a drawing command first"},
        {"M0 0 A-1 -1 0 0 1 1 1", R::OnlyOurs, "negative radii count as positive"},
        {"M0 0 A1 1 0 2 -3 1 1", R::OnlyOurs, "flags other than 0 and 1 count as set"},
    };
    nlohmann::json theirs = peer(cases);
    // Answers are matched to strings by position alone, so a list of another length would pair
    // them wrongly or be read past its end.
    ASSERT_EQ(theirs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto ours = ScenePath::parse(c.data);
        bool peerReads = !theirs[i].is_null();
        // Two yes-or-no answers give the four outcomes. When both are yes this says just that both
        // read the string; whether they read the same thing is left to compare().
        Reading reading = ours && peerReads ? R::Same : ours ? R::OnlyOurs : peerReads ? R::OnlyPeer : R::Neither;
        // The data is cut to 80 characters, or the strings of thousands would flood the message.
        EXPECT_EQ(int(reading), int(c.reading)) << c.why << ": " << c.data.substr(0, 80);
        // Elements are compared when both sides read the string and the table expected them to. If
        // it expected a refusal, the check above has already failed and a comparison would add
        // nothing.
        if (reading == R::Same && c.reading == R::Same)
            compare(*ours, theirs[i], c.data.substr(0, 80));
    }
}
