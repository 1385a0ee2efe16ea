// A real MCP client that calls `ovra --mcp` one tool at a time, when its test says so.
// Usage: node mcp-steps.mjs <ovra executable>
// Each line on standard input is one call, {"name", "arguments"}; each result is printed as one JSON
// line. The session closes at the end of the input. The first line printed is the handshake.
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [executable] = process.argv.slice(2);
const print = (object) => process.stdout.write(JSON.stringify(object) + "\n");

const env = {};
for (const key of ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                   "DBUS_SESSION_BUS_ADDRESS", "TZ", "PATH", "LANG"])
  if (process.env[key] !== undefined) env[key] = process.env[key];

const transport = new StdioClientTransport({ command: executable, args: ["--mcp"], env, stderr: "inherit" });
const client = new Client({ name: "ovra-tests", version: "1.0" });
await client.connect(transport);
print({ event: "initialized", server: client.getServerVersion() });
for await (const line of createInterface({ input: process.stdin })) {
  if (!line.trim())
    continue;
  const { name, arguments: args } = JSON.parse(line);
  const result = await client.callTool({ name, arguments: args ?? {} });
  print({ event: "call", name, result });
}
await client.close();
print({ event: "closed" });
