#pragma once

#include <string>

namespace ovra {

// What a file chooser gave: a chosen path, a cancel, or a failure with the sentence to show.
struct FilePick {
    enum class Outcome { Chosen, Cancelled, Failed };
    Outcome outcome = Outcome::Cancelled;
    std::string path;    // Chosen: the absolute path
    std::string failure; // Failed: a whole sentence

    static FilePick chosen(std::string path) { return {Outcome::Chosen, std::move(path), {}}; }
    static FilePick cancelled() { return {}; }
    static FilePick failed(std::string sentence) { return {Outcome::Failed, {}, std::move(sentence)}; }

    bool isChosen() const { return outcome == Outcome::Chosen; }
    bool isCancelled() const { return outcome == Outcome::Cancelled; }
    bool isFailed() const { return outcome == Outcome::Failed; }
    bool operator==(const FilePick&) const = default;
};

} // namespace ovra
