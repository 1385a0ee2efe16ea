#pragma once

namespace ovra {

// The application without a mode flag: the tray presence and its event loop, until quit.
int runMenuBarApplication(int argc, char** argv);

} // namespace ovra
