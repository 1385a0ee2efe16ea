#pragma once

#include <map>
#include <optional>
#include <string>

namespace ovra {

// The desktop's clipboard: plain text, and data of a type with a plain-text stand-in for other
// programs. Main thread; needs a QGuiApplication (without one the clipboard is empty and writes go
// nowhere). A fake replaces it while it lives (tests).
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The clipboard in use: a fake while one lives, else the desktop's.
    static Clipboard& shared();

    virtual void setText(const std::string& text) = 0;
    // The plain text on the clipboard ("" when none).
    virtual std::string text() const = 0;
    // Puts `bytes` as `mime` and `plain` as text, together.
    virtual void setData(const std::string& mime, const std::string& bytes, const std::string& plain) = 0;
    // The bytes of `mime` on the clipboard, none when it holds no such data.
    virtual std::optional<std::string> data(const std::string& mime) const = 0;
};

// A clipboard in memory that stands in for the desktop's while it lives.
class FakeClipboard final : public Clipboard {
public:
    FakeClipboard();
    ~FakeClipboard() override;
    FakeClipboard(const FakeClipboard&) = delete;
    FakeClipboard& operator=(const FakeClipboard&) = delete;

    void setText(const std::string& text) override;
    std::string text() const override;
    void setData(const std::string& mime, const std::string& bytes, const std::string& plain) override;
    std::optional<std::string> data(const std::string& mime) const override;

    // How many times something was put on it.
    int writes() const { return writes_; }

private:
    std::map<std::string, std::string> contents_; // by MIME type; text under "text/plain"
    int writes_ = 0;
    Clipboard* previous_;
};

} // namespace ovra
