#pragma once

namespace ovra {

// For a process whose standard output carries a protocol: the first call moves the real standard
// output to a private descriptor (closed in child processes) and points descriptor 1 at standard
// error, so that prints of libraries and children can't corrupt the stream. Gives the private
// descriptor (-1 when there was no standard output); later calls give the same.
namespace StdoutGuard {

int protect();

} // namespace StdoutGuard

} // namespace ovra
