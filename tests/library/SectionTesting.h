// The settings sections on the virtual loop: drawn in a light and a dark theme at once, read through
// their accessibility tree, pressed and typed into like a person would.
#pragma once

#include "LibraryTesting.h"
#include "support/AccessibilityTree.h"

#include "support/PresetThemes.h"
#include "ui/views/Accessibility.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <filesystem>

namespace ovra::testing {

// What a tree says, in reading order; buttons in brackets.
inline void labelsOf(const std::vector<AccessibilityElement>& elements, std::vector<std::string>& out)
{
    for (const auto& e : elements) {
        if (e.role == AccessibilityRole::Button)
            out.push_back("[" + e.label + "]");
        else if (!e.label.empty())
            out.push_back(e.label);
        labelsOf(e.children, out);
    }
}

inline const AccessibilityElement* findLabel(const std::vector<AccessibilityElement>& elements, const std::string& label)
{
    return ovra::testing::findLabelled(elements, label);
}

inline const AccessibilityElement* findRole(const std::vector<AccessibilityElement>& elements, AccessibilityRole role)
{
    for (const auto& e : elements) {
        if (e.role == role)
            return &e;
        if (auto* inner = findRole(e.children, role))
            return inner;
    }
    return nullptr;
}

// One section in two hosts, the paper theme's and the midnight theme's, each on its own ground.
class SectionHosts {
public:
    using Make = std::function<View(const OverlayTheme&)>;
    explicit SectionHosts(Make make)
    {
        for (const char* id : {"paper", "midnight"}) {
            OverlayTheme theme = preset(id);
            Color ground = std::string(id) == "paper" ? Color::hex(0xECEFF4) : Color::hex(0x1B2033);
            hosts_.push_back(std::make_unique<ViewHost>(
                [make, theme, ground] { return make(theme).padding(16).background(Rectangle(ground)); }, Size{560, 760}));
            names_.push_back(id);
        }
    }
    // What the light host says now.
    std::vector<std::string> labels()
    {
        update();
        std::vector<std::string> out;
        labelsOf(hosts_.front()->accessibilityTree(), out);
        return out;
    }
    bool shows(const std::string& label)
    {
        update();
        return findLabel(hosts_.front()->accessibilityTree(), label) != nullptr;
    }
    // Clicks the element with exactly this label in the light host (the dark one mirrors the
    // state only when `both`); false when there is none.
    bool press(VirtualLoop& loop, const std::string& label, bool both = false)
    {
        update();
        bool found = false;
        for (size_t i = 0; i < (both ? hosts_.size() : 1); ++i) {
            auto tree = hosts_[i]->accessibilityTree();
            const AccessibilityElement* element = findLabel(tree, label);
            if (!element)
                continue;
            found = true;
            Point p{element->frame.x + element->frame.width / 2, element->frame.y + element->frame.height / 2};
            hosts_[i]->handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
            hosts_[i]->handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
        }
        // Apart from the next click (no double tap), past the animations.
        loop.advance(std::chrono::milliseconds(500));
        update();
        return found;
    }
    // Clicks the first text field (in both hosts when `both`).
    bool focusField(VirtualLoop& loop, bool both = false)
    {
        update();
        bool found = false;
        for (size_t i = 0; i < (both ? hosts_.size() : 1); ++i) {
            auto tree = hosts_[i]->accessibilityTree();
            const AccessibilityElement* field = findRole(tree, AccessibilityRole::TextField);
            if (!field)
                continue;
            found = true;
            Point p{field->frame.x + field->frame.width / 2, field->frame.y + field->frame.height / 2};
            hosts_[i]->handle(WindowEvent{WindowEvent::Type::PointerDown, p, {}, 1, 0, {}, 0});
            hosts_[i]->handle(WindowEvent{WindowEvent::Type::PointerUp, p, {}, 1, 0, {}, 0});
        }
        loop.advance(std::chrono::milliseconds(500));
        update();
        return found;
    }
    // Types into the focused field of the light host (or both); "\n" presses Return.
    void type(VirtualLoop& loop, const std::string& text, bool both = false)
    {
        constexpr int returnKey = 0x01000004;
        for (size_t i = 0; i < (both ? hosts_.size() : 1); ++i)
            for (char c : text) {
                if (c == '\n')
                    hosts_[i]->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, returnKey, "\r", 0});
                else
                    hosts_[i]->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, 0, std::string(1, c), 0});
            }
        loop.runUntilSettled();
        // Past the animations the typing started.
        loop.advance(std::chrono::milliseconds(500));
        update();
    }
    // Both looks as PNGs, in OVRA_LIBRARY_RENDERS (else a temporary folder).
    void write(const std::string& name)
    {
        const char* chosen = std::getenv("OVRA_LIBRARY_RENDERS");
        std::string dir = chosen ? chosen : (std::filesystem::temp_directory_path() / "ovra-library-renders").string();
        std::filesystem::create_directories(dir);
        for (size_t i = 0; i < hosts_.size(); ++i) {
            hosts_[i]->update();
            EXPECT_TRUE(hosts_[i]->writePng(dir + "/" + name + "-" + names_[i] + ".png", 2)) << name;
        }
    }
    ViewHost& light() { return *hosts_.front(); }

private:
    void update()
    {
        for (auto& host : hosts_)
            host->update();
    }
    std::vector<std::unique_ptr<ViewHost>> hosts_;
    std::vector<std::string> names_;
};

} // namespace ovra::testing
