#pragma once

#include "platform/FilePick.h"
#include "platform/Task.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ovra {

// One question to the desktop's file chooser.
struct FileChooserRequest {
    enum class Mode { Open, Save };
    Mode mode = Mode::Open;
    std::string title;
    std::string parentWindow;          // "x11:<XID in hex>", or empty
    std::string filterName;            // "Audio files"
    std::vector<std::string> patterns; // "*.wav", "*.WAV"
    std::string currentName;           // Save: the proposed file name
    std::optional<std::string> currentFolder;
};

// The desktop's own file chooser (org.freedesktop.portal.FileChooser) on the session bus, asked on a
// bus thread of its own so the main loop keeps running while the user chooses. Main thread.
class FileChooserPortal {
public:
    struct Options {
        std::optional<std::string> busAddress; // none: the session bus
    };
    explicit FileChooserPortal(Options options = {});
    ~FileChooserPortal();
    FileChooserPortal(const FileChooserPortal&) = delete;
    FileChooserPortal& operator=(const FileChooserPortal&) = delete;

    // The process's portal on the session bus.
    static FileChooserPortal& shared();

    // Whether the desktop offers the portal: its version is asked once (2 s at most), later calls
    // answer from that.
    Task<bool> available();
    // Opens the chooser, modal for the parent window. A chosen file:// URI comes back as its path;
    // another URI, or a call the portal refuses, is a failure. Destroying the task closes the request.
    Task<FilePick> choose(FileChooserRequest request);

    // The request object path the portal will use for a token, from the connection's unique name.
    static std::string requestPath(const std::string& uniqueName, const std::string& token);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace ovra
