#pragma once

#include "platform/FilePick.h"
#include "platform/Task.h"
#include "ui/WindowBackend.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

class Window;

// What a file chooser asks: its message, the files it offers, where it opens, the proposed name.
struct FileRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    std::string message;
    std::string filterName;               // "Audio files"
    std::vector<std::string> extensions;  // "wav", "mp3" (without the dot, any case)
    std::optional<std::string> directory; // where it opens; the last folder used when none
    std::string proposedName;             // Save: the file name it starts with
    Window* parent = nullptr;             // none: the key window, else the newest visible top-level one

    // "*.wav", "*.WAV", … in the extensions' order.
    std::vector<std::string> patterns() const;
    // The name filter the dialog shows: "Audio files (*.wav *.WAV *.mp3 *.MP3)".
    std::string nameFilter() const;
};

// Lets the user choose a file: the desktop's own chooser when the file chooser portal is offered,
// else Qt's dialog (the same on every desktop), opened without a nested event loop and transient
// for the parent window, so the loop keeps running and the windows keep drawing meanwhile. Only a
// regular file is chosen. Main thread. Destroying the task closes the chooser.
namespace FilePicker {
Task<FilePick> open(FileRequest request);
Task<FilePick> save(FileRequest request);
} // namespace FilePicker

// Answers the file choosers of the process while it lives (tests): each request takes the next
// queued answer, or waits for one. Records every request and every window's level at that moment.
class ScriptedFilePicker {
public:
    ScriptedFilePicker();
    ~ScriptedFilePicker();
    ScriptedFilePicker(const ScriptedFilePicker&) = delete;
    ScriptedFilePicker& operator=(const ScriptedFilePicker&) = delete;

    struct Asked {
        FileRequest request;
        std::vector<std::pair<Window*, WindowLevel>> levels; // every window alive, oldest first
    };
    // Queues an answer, or gives it to the oldest request waiting for one.
    void answer(FilePick pick);
    const std::vector<Asked>& asked() const { return asked_; }
    // Requests still waiting for an answer.
    size_t waiting() const { return waiting_.size(); }

    // Used by FilePicker.
    static ScriptedFilePicker* current();
    Task<FilePick> ask(FileRequest request);

private:
    std::deque<FilePick> answers_;
    std::deque<std::shared_ptr<Resolver<FilePick>>> waiting_;
    std::vector<Asked> asked_;
};

} // namespace ovra
