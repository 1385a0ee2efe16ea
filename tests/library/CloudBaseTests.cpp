/*
 * Checks the rule for which addresses the library may send its token to, how operations are
 * appended to them, and how the setting is passed through that rule. An accepted address comes
 * back normalised and a refused one as no value, in which case the base falls back on the built-in
 * one.
 */
#include "library/CloudBase.h"
#include "library/CloudLibrary.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// No base means that the text must be refused.
struct BaseCase {
    const char* text;
    std::optional<std::string> base;
};

TEST(CloudBase, TakesHttpsAnywhereAndPlainHttpOnlyOnThisComputer)
{
    const BaseCase cases[] = {
        {"https://library.example.com", "https://library.example.com"},
        {"https://Library.Example.com/v2/", "https://library.example.com/v2"},
        {"https://example.com:8443/x", "https://example.com:8443/x"},
        {"http://127.0.0.1:4000", "http://127.0.0.1:4000"},
        {"http://127.8.9.10:4000/base", "http://127.8.9.10:4000/base"},
        {"http://localhost:4000", "http://localhost:4000"},
        {"http://[::1]:4000", "http://[::1]:4000"},
        // The token would cross the network in the clear, or go nowhere sensible.
        {"http://example.com", std::nullopt},
        {"http://128.0.0.1", std::nullopt},
        {"http://[::2]:4000", std::nullopt},
        {"http://localhost.example.com", std::nullopt},
        {"ftp://example.com", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
        // What follows a base would end up in every request; user information hides the host.
        {"https://example.com/?x=1", std::nullopt},
        {"https://example.com#frag", std::nullopt},
        {"https://127.0.0.1@evil.example.com", std::nullopt},
        {"https://example.com:99999999", std::nullopt},
        {"https://exa mple.com", std::nullopt},
    };
    for (const BaseCase& c : cases)
        EXPECT_EQ(CloudBase::accepted(c.text), c.base) << c.text;
}

TEST(CloudBase, AppendsOperationsBelowTheBasePath)
{
    EXPECT_EQ(CloudBase::join("https://h.example/v2", "api/library"), "https://h.example/v2/api/library");
    EXPECT_EQ(CloudBase::join("https://h.example", "api/board"), "https://h.example/api/board");
    // Port, path and query are all left out.
    EXPECT_EQ(CloudBase::host("https://h.example:8443/v2/api/library?wait=4"), "h.example");
}

TEST(CloudBase, BaseURLFollowsTheSettingAndRefusesWhatTheRuleRefuses)
{
    Settings& settings = Settings::standard();
    settings.set("cloudBase", "http://127.0.0.1:5123/prefix");
    EXPECT_EQ(CloudLibrary::baseURL(), "http://127.0.0.1:5123/prefix");
    settings.set("cloudBase", "http://library.example.com");
    // This build names no address of its own, so nothing is left to send to.
    EXPECT_EQ(CloudLibrary::baseURL(), CloudBase::built());
    EXPECT_FALSE(CloudLibrary::baseURL().has_value());
    // The settings object is shared by the process, so the key mustn't stay behind for other
    // tests.
    settings.remove("cloudBase");
    EXPECT_FALSE(CloudLibrary::baseURL().has_value());
    EXPECT_FALSE(CloudLibrary::overlayUp());
}

} // namespace
} // namespace ovra
