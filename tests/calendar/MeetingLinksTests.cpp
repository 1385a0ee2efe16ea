/*
 * Checks how Meeting finds a join link in invitation text, names its provider, turns a Zoom link
 * into the desktop application's form, opens it and shortens a description to notes. Many of the
 * tests are tables whose rows pair an input with the expected result, where nullopt means that
 * nothing may come back. A link travels through joinURL, the field the tests set before they call
 * provider() or join(). Random short texts are compared with a single regular expression that acts
 * as the reference, and a recording workspace shows which addresses join() asked to open.
 */
#include "TestSupport.h"

#include "platform/Workspace.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <memory>
#include <random>

using namespace ovra;

namespace {

struct LinkCase {
    const char* what;
    std::string text;
    std::optional<std::string> link;
    // Can be nullopt although link is set: two wrapper addresses hold a meeting domain in their
    // query or path, so the search returns them, but their own host belongs to no known service.
    std::optional<std::string> provider;
};

} // namespace

TEST(MeetingLinks, FindsTheJoinLinkInInvitationTexts)
{
    // The expected links are already decoded and trimmed. In the escaped Teams row, &amp;anon=true
    // must come back as &anon=true; in the last row the run ends in ";)" and both characters must
    // go. A percent-encoded address has %2F where a marker needs a slash, so that row finds
    // nothing.
    const LinkCase cases[] = {
        {"Zoom plain invitation",
         "Ana Lopez is inviting you to a scheduled Zoom meeting.\n\nJoin Zoom Meeting\n"
         "https://us02web.zoom.us/j/85212345678?pwd=bXlQaXZ3S2hLWW5zQT09\n\nMeeting ID: 852 1234 5678\nPasscode: 417263",
         "https://us02web.zoom.us/j/85212345678?pwd=bXlQaXZ3S2hLWW5zQT09", "Zoom"},
        {"Zoom personal room in a sentence",
         "Use my room (https://zoom.us/my/ana.lopez).", "https://zoom.us/my/ana.lopez", "Zoom"},
        {"Zoom webinar registration is no meeting link",
         "Register at https://zoom.us/webinar/register/WN_abc123 before Friday.", std::nullopt, std::nullopt},
        {"Google Meet in HTML",
         "<p>Join with Google Meet: <a href=\"https://meet.google.com/abc-defg-hij\">meet.google.com/abc-defg-hij</a></p>",
         "https://meet.google.com/abc-defg-hij", "Google Meet"},
        {"Teams work invitation with escaped ampersands",
         "<div>Microsoft Teams meeting</div><div><a href=\"https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2E4%40thread.v2/0?context=%7b%22Tid%22%3a%2272f9%22%7d&amp;anon=true\">Click here to join the meeting</a></div>",
         "https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2E4%40thread.v2/0?context=%7b%22Tid%22%3a%2272f9%22%7d&anon=true",
         "Teams"},
        {"Teams consumer link in angle brackets",
         "Join: <https://teams.live.com/meet/9334567812345>", "https://teams.live.com/meet/9334567812345", "Teams"},
        {"Webex with trailing period",
         "Join the Webex meeting at https://acme.webex.com/acme/j.php?MTID=m1d2c3b4a5.", 
         "https://acme.webex.com/acme/j.php?MTID=m1d2c3b4a5", "Webex"},
        {"Around link in brackets", "Room: [https://around.co/r/design-sync]", "https://around.co/r/design-sync", "Around"},
        {"Safe link whose wrapped address is percent-encoded carries no marker",
         "Join: https://nam12.safelinks.protection.outlook.com/?url=https%3A%2F%2Fzoom.us%2Fj%2F812345&data=05",
         std::nullopt, std::nullopt},
        {"Safe link in HTML wrapping a plain address",
         "<a href=\"https://eu1.safelinks.example.net/?url=https://zoom.us/j/812345&amp;data=05|01\">Join</a>",
         "https://eu1.safelinks.example.net/?url=https://zoom.us/j/812345&data=05|01", std::nullopt},
        {"Proofpoint-style wrapper carrying the domain in its path",
         "https://urldefense.com/v3/__https://meet.google.com/xyz-abcd-efg__;!!AbC$ is the link",
         "https://urldefense.com/v3/__https://meet.google.com/xyz-abcd-efg__;!!AbC$", std::nullopt},
        {"Leftmost link wins over pattern order",
         "Backup: https://zoom.us/j/111 or primary https://meet.google.com/aaa-bbbb-ccc",
         "https://zoom.us/j/111", "Zoom"},
        {"Upper-case scheme and host", "HTTPS://ZOOM.US/J/123456789", "HTTPS://ZOOM.US/J/123456789", "Zoom"},
        {"Without a scheme nothing is found", "Dial in or go to zoom.us/j/123456789", std::nullopt, std::nullopt},
        {"Single-quoted attribute", "<a href='https://meet.google.com/qrs-tuvw-xyz'>Join</a>",
         "https://meet.google.com/qrs-tuvw-xyz", "Google Meet"},
        {"Closing parenthesis and semicolon", "(call: https://zoom.us/j/98765;)", "https://zoom.us/j/98765", "Zoom"},
    };
    for (auto& c : cases) {
        auto link = Meeting::findMeetingLink(c.text);
        EXPECT_EQ(link, c.link) << c.what;
        Meeting m = test::meeting("m", SystemTime{});
        // Takes the link just found, not the expected one, so the provider check covers the search
        // and the host lookup together; an absent link must give an absent provider.
        m.joinURL = link;
        EXPECT_EQ(m.provider(), c.provider) << c.what;
    }
}

// The single pattern the search used to be (quadratic on long runs), as the judge of short texts.
std::optional<std::string> linkBySinglePattern(const std::string& text)
{
    std::string input = text;
    // Searching on from at + 1 skips the ampersand just written, so only one level of escaping is
    // undone: "&amp;amp;" becomes "&amp;" and stays that way.
    for (size_t at = input.find("&amp;"); at != std::string::npos; at = input.find("&amp;", at + 1))
        input.replace(at, 5, "&");
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    // Static, so the pattern is compiled on the first call only and then reused for the thousands
    // of texts in the random test; a matcher is still made for each text.
    static std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("https?://[^\\s\"'<>]*"
                                     "(?:zoom\\.us/(?:j|my|w|s)/|meet\\.google\\.com/|teams\\.microsoft\\.com/l/meetup-join|"
                                     "teams\\.live\\.com/meet|webex\\.com/|around\\.co/)"
                                     "[^\\s\"'<>]*"),
        UREGEX_CASE_INSENSITIVE, parse, status));
    // ICU turns malformed UTF-8 into U+FFFD, so a link holding a stray byte comes out with the
    // replacement character, and findMeetingLink() has to return the same bytes to agree.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(input);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(u, status));
    // The match starts at the leftmost scheme whose run contains a marker, and the final part of
    // the pattern carries it to the next white space, quote or angle bracket. Commas and brackets
    // do not end a run, so they can sit inside a link.
    if (!matcher->find())
        return std::nullopt;
    std::string link;
    matcher->group(status).toUTF8String(link);
    const std::string trim = ").,;>]";
    size_t first = link.find_first_not_of(trim);
    if (first == std::string::npos)
        return std::nullopt;
    // Both ends are indexes, hence the + 1. For a 20-character link ending in one period, the last
    // kept index is 18 and the length is 18 - 0 + 1 = 19.
    return link.substr(first, link.find_last_not_of(trim) - first + 1);
}

TEST(MeetingLinks, FindsWhatTheSinglePatternFinds)
{
    // Texts made of schemes, markers, near-misses, separators (also Unicode white space), case
    // variants, the characters that fold to ASCII letters and a malformed byte.
    const char* pieces[] = {
        "http://", "https://", "HTTPS://", "http:/", "httpſ://", "zoom.us/j/", "ZOOM.US/MY/", "zoom.uſ/s/",
        "zoom.us/w", "meet.google.com/", "teams.live.com/meet", "teams.live.com/meet.google.com/",
        "teams.microsoft.com/l/meetup-join", "webex.com/", "around.co/", "x", "42", ",", ")", ";", ".", " ",
        "\n", "\"", "'", "<", ">", "\u00a0", "\u2028", "\u3000", "&amp;", "\xff", "\xc3", "é", "h", "t",
    };
    // A fixed seed makes a failing text come up again on the next run with the same standard
    // library; the distributions may map the numbers differently in another one.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 14);
    int found = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += pieces[piece(random)];
        auto expected = linkBySinglePattern(text);
        found += expected.has_value();
        // ASSERT stops at the first mismatch, so a broken search reports one text instead of
        // thousands.
        ASSERT_EQ(Meeting::findMeetingLink(text), expected) << text;
    }
    EXPECT_GT(found, 1000);  // the texts do hold links
}

TEST(MeetingLinks, LongRunsWithoutWhiteSpaceAreSearchedWhole)
{
    // Commas do not separate links, so the 2000 addresses form one run of 82,890 characters with
    // 2000 schemes and no marker. A search that rescans the rest of the run from every scheme
    // becomes very slow here.
    std::string list;
    for (int i = 0; i < 2000; ++i)
        list += "https://files.example.com/report-" + std::to_string(i) + ".pdf,";
    EXPECT_EQ(Meeting::findMeetingLink(list), std::nullopt);
    // With the marker at the very end, the result starts at the first scheme of the run and so
    // includes all the addresses before it. Once a space comes first, as in the next check, only
    // the last address is returned, without its period.
    EXPECT_EQ(Meeting::findMeetingLink(list + "https://zoom.us/j/1"), list + "https://zoom.us/j/1");
    EXPECT_EQ(Meeting::findMeetingLink(list + " https://zoom.us/j/1."), "https://zoom.us/j/1");
}

TEST(MeetingLinks, ProviderComesFromTheLinksHost)
{
    // Only the host counts, in either case and with subdomains: a Zoom domain in the path of
    // another host gives no provider, and neither does an address without a host, such as a mailto
    // one.
    struct Case {
        std::optional<std::string> url, provider;
    } cases[] = {
        {"https://meet.google.com/", "Google Meet"},
        {"https://acme.zoom.us/j/1", "Zoom"},
        {"https://ZOOM.US/j/1", "Zoom"},
        {"https://example.com/zoom.us/j/1", std::nullopt},
        {"https://teams.live.com/meet/1", "Teams"},
        {std::nullopt, std::nullopt},
        {"mailto:ana@example.com", std::nullopt},
    };
    for (auto& c : cases) {
        Meeting m = test::meeting("m", SystemTime{});
        m.joinURL = c.url;
        EXPECT_EQ(m.provider(), c.provider) << c.url.value_or("(none)");
    }
}

TEST(MeetingLinks, ZoomDesktopLinkCarriesNumberAndPasscode)
{
    // Only the number after /j/ and a non-empty pwd are carried over; uname is dropped, and an
    // empty pwd leaves no parameter behind. Personal rooms have no number and give nullopt. The
    // host is compared by exact case here, unlike in provider(), so the upper-case row gives
    // nullopt too.
    struct Case {
        std::string web;
        std::optional<std::string> app;
    } cases[] = {
        {"https://us02web.zoom.us/j/85212345678?pwd=bXlQ.1&uname=x", "zoommtg://zoom.us/join?action=join&confno=85212345678&pwd=bXlQ.1"},
        {"https://zoom.us/j/85212345678", "zoommtg://zoom.us/join?action=join&confno=85212345678"},
        {"https://zoom.us/j/85212345678?pwd=", "zoommtg://zoom.us/join?action=join&confno=85212345678"},
        {"https://zoom.us/my/ana.lopez", std::nullopt},
        {"https://zoom.us/j", std::nullopt},
        {"https://ZOOM.US/j/1", std::nullopt},
        {"https://meet.google.com/abc-defg-hij", std::nullopt},
    };
    for (auto& c : cases)
        EXPECT_EQ(Meeting::zoomAppURL(c.web), c.app) << c.web;
}

TEST(MeetingLinks, JoinOpensOnlySafeLinksThroughTheWorkspace)
{
    RecordingWorkspace workspace;
    Meeting m = test::meeting("m", SystemTime{});
    m.joinURL = "https://zoom.us/j/123?pwd=abc";
    m.join(workspace);
    // ASSERT rather than EXPECT, because the next line reads element 0, which must exist.
    ASSERT_EQ(workspace.opened.size(), 1u);
    EXPECT_EQ(workspace.opened[0], "https://zoom.us/j/123?pwd=abc");  // no Zoom application registered

    // Once the scheme is registered, the same joinURL must open in its desktop form; the web
    // address is the fallback.
    workspace.registeredSchemes = {"zoommtg"};
    m.join(workspace);
    EXPECT_EQ(workspace.opened.back(), "zoommtg://zoom.us/join?action=join&confno=123&pwd=abc");

    // Emptied so that the final check sees only what the refused links and the absent one add,
    // which must be nothing.
    workspace.opened.clear();
    for (const char* unsafe : {"file:///etc/passwd", "javascript:alert(1)", "-a https://x", "smb://host/share"}) {
        m.joinURL = unsafe;
        m.join(workspace);
    }
    m.joinURL.reset();
    m.join(workspace);
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_TRUE(Workspace::isOpenable("http://meet.google.com/abc"));
    // An https scheme alone is not enough: a space in the text makes it not openable.
    EXPECT_FALSE(Workspace::isOpenable("https://zoom.us/j/1 --new-window"));
}

TEST(MeetingNotes, KeepsTheAgendaAndDropsTheBoilerplate)
{
    // Tags such as br, p and li become line breaks before lines are judged, and a line with a
    // boilerplate marker is dropped whole, even when the marker is part of a word, as in
    // "Breakout". Entities are decoded with &amp; first, so "&amp;lt;" ends as "<". If no line is
    // left, the result is nullopt, not an empty string.
    struct Case {
        const char* what;
        std::optional<std::string> description;
        std::optional<std::string> notes;
    } cases[] = {
        {"two HTML paragraphs", "<p>Agenda:<br>1. Icons</p><p>Join Zoom Meeting https://zoom.us/j/1</p>", "Agenda:\n1. Icons"},
        {"all boilerplate",
         "Join Zoom Meeting\nhttps://zoom.us/j/1\nMeeting ID: 1\nPasscode: 2\nDial by your location\n"
         "\u2500\u2500\u2500\u2500\u2500\n\u2014\u2014\nAna invited you",
         std::nullopt},
        {"entities", "Q&amp;A &lt;draft&gt; &quot;v2&quot; it&#39;s&nbsp;ok", "Q&A <draft> \"v2\" it's ok"},
        {"doubly escaped", "a &amp;lt; b", "a < b"},
        {"markers inside words", "Breakout: people join later\nphone screen at 3\nReview budget\nSee https://x.example", "Review budget"},
        {"blank lines and tabs", "\n\t Budget \t\n\n  Hiring  \r\nRoadmap", "Budget\nHiring\nRoadmap"},
        {"at most four lines", "a\nb\nc\nd\ne", "a\nb\nc\nd"},
        {"empty", "", std::nullopt},
        {"absent", std::nullopt, std::nullopt},
        {"list items", "<ul><li>One</li><li>Two</li></ul>", "One\nTwo"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Meeting::plainNotes(c.description), c.notes) << c.what;
}

TEST(MeetingNotes, CutsAt280UserPerceivedCharacters)
{
    // Each family emoji is one character made of seven code points.
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += family;
    auto notes = Meeting::plainNotes(text);
    ASSERT_TRUE(notes);
    // One family takes 25 bytes: four emoji of 4 bytes and three joiners of 3. The cut must keep
    // 280 * 25 = 7000 of the 7500 bytes; counting bytes or code points would split a family.
    EXPECT_EQ(notes->size(), 280 * family.size());
    EXPECT_EQ(Meeting::plainNotes(std::string(300, 'x'))->size(), 280u);
}
