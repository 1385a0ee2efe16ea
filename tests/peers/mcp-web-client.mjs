// The assistant's web app as the stand-in's remote connector sees it: the SDK's client over Streamable
// HTTP with a granted token. Calls the given tools, all at once, each with {id: <theme>}.
// Usage: node mcp-web-client.mjs <connector url> <token> <theme id> <tool>...
// Prints one JSON object per line: the tool list, then each call's result as it arrives, then the end.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [url, token, themeID, ...tools] = process.argv.slice(2);
const print = (object) => process.stdout.write(JSON.stringify(object) + "\n");

try {
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name: "ovra-web-tests", version: "1.0" });
  await client.connect(transport);
  const listed = await client.listTools();
  print({ event: "tools", tools: listed.tools.map((t) => t.name) });
  await Promise.all(
    tools.map(async (name) => {
      const result = await client.callTool({ name, arguments: { id: themeID } }, undefined, { timeout: 120000 });
      print({ event: "call", name, result });
    }));
  await client.close();
  print({ event: "end" });
} catch (error) {
  print({ event: "error", message: String(error && error.message ? error.message : error) });
}
process.exit(0);
