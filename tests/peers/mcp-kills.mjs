// A real MCP client adding and deleting tasks through `ovra --mcp`, which is killed with SIGKILL at a
// random moment, round after round, for the connector's durability test.
// Usage: node mcp-kills.mjs <ovra executable> <rounds> <seed>
// The kill comes at a random moment after the first answers of a round.
// Prints one JSON line per answered change: {"added": title}, {"deleted": title}, or {"unsure": title}
// for a deletion sent but not answered; then {"event": "done", "rounds": n, "ms": total}.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [executable, roundsText, seedText] = process.argv.slice(2);
const rounds = Number(roundsText);
let seed = Number(seedText) >>> 0;
// Reproducible from the seed the test prints.
const random = () => {
  seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
  return seed / 2 ** 32;
};
const print = (object) => process.stdout.write(JSON.stringify(object) + "\n");

const env = {};
for (const key of ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TZ", "PATH", "LANG"])
  if (process.env[key] !== undefined) env[key] = process.env[key];

const textOf = (result) => (result?.content ?? []).map((part) => part.text ?? "").join("");
const live = []; // answered adds not deleted since: {id, title}
let made = 0;
const started = performance.now();

for (let round = 0; round < rounds; ++round) {
  const transport = new StdioClientTransport({ command: executable, args: ["--mcp"], env, stderr: "ignore" });
  const client = new Client({ name: "ovra-tests", version: "1.0" });
  await client.connect(transport);
  const closed = new Promise((resolve) => {
    const onclose = transport.onclose;
    transport.onclose = () => {
      onclose?.();
      resolve();
    };
  });
  // The kill comes at a random moment after the first answers, so every round has some.
  let killed = false;
  let killer = null;
  const arm = () =>
    setTimeout(() => {
      killed = true;
      try {
        process.kill(transport.pid, "SIGKILL");
      } catch {}
    }, random() * 150);

  while (!killed) {
    // One to three calls at once, so that some arrive together.
    const calls = [];
    for (let together = 1 + Math.floor(random() * 3); together > 0; --together) {
      if (live.length > 0 && random() < 0.45) {
        const [task] = live.splice(Math.floor(random() * live.length), 1);
        calls.push(
          client.callTool({ name: "update_task", arguments: { id: task.id, delete: true } }).then(
            (result) => print(!result.isError && textOf(result) === "Deleted." ? { deleted: task.title } : { unsure: task.title }),
            () => print({ unsure: task.title })));
      } else {
        const title = `Round ${round} task ${made++}`;
        calls.push(
          client.callTool({ name: "add_task", arguments: { title } }).then(
            (result) => {
              const id = /\(id ([^)]+)\)/.exec(textOf(result))?.[1];
              if (!result.isError && id) {
                live.push({ id, title });
                print({ added: title });
              }
            },
            () => {}));
      }
    }
    await Promise.all(calls);
    killer ??= arm();
  }
  await closed;
}
print({ event: "done", rounds, ms: performance.now() - started });
