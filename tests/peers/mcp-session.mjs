// A real MCP client session against `ovra --mcp`, for the connector tests.
// Usage: node mcp-session.mjs <ovra executable> <calls.json>
// calls.json is an array of {"name", "arguments"}; the session closes the server's input right after the
// last call. Prints one JSON object per line: the handshake, the tool list, each call's result, the end.
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [executable, callsFile] = process.argv.slice(2);
const calls = JSON.parse(readFileSync(callsFile, "utf8"));
const print = (object) => process.stdout.write(JSON.stringify(object) + "\n");

const env = {};
for (const key of ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                   "DBUS_SESSION_BUS_ADDRESS", "TZ", "PATH", "LANG"])
  if (process.env[key] !== undefined) env[key] = process.env[key];

const transport = new StdioClientTransport({ command: executable, args: ["--mcp"], env, stderr: "inherit" });
const client = new Client({ name: "ovra-tests", version: "1.0" });
const started = performance.now();
await client.connect(transport);
print({ event: "initialized", server: client.getServerVersion(), capabilities: client.getServerCapabilities(),
        instructions: client.getInstructions(), ms: performance.now() - started });
const { tools } = await client.listTools();
print({ event: "tools", tools });
for (const { name, arguments: args } of calls) {
  const result = await client.callTool({ name, arguments: args ?? {} });
  print({ event: "call", name, result });
}
const closing = performance.now();
await client.close();
print({ event: "closed", ms: performance.now() - closing });
