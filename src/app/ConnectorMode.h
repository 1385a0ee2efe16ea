#pragma once

namespace ovra {

// `--mcp`: the assistant connector's server on standard input and output, on the offscreen platform
// (the connector has no window); returns 0 at the end of input.
int runConnector(int argc, char** argv);

} // namespace ovra
