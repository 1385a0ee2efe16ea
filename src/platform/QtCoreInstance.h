#pragma once

namespace ovra {

// Qt delivers events between threads only while an application object exists. Services that run Qt on
// threads of their own call this so they work without the Qt main loop (in tests, with the virtual
// loop): it makes a QCoreApplication on the calling thread when there is none. The application makes
// its own before any service starts, so this does nothing there.
void ensureQtCoreInstance();

} // namespace ovra
