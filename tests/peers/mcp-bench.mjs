// Timings of `ovra --mcp` through the MCP SDK, for bench/connector.cpp.
// Usage: node mcp-bench.mjs <ovra executable> startup <starts> | roundtrips <calls> | previews <calls>
// Prints one JSON object: per measured case its p50, p95 and p99 in milliseconds, with a reference
// measured in the same run (startup: spawning a bare process and reading one line back; round trips:
// the protocol's ping).
import { spawn } from "node:child_process";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [executable, mode, countText] = process.argv.slice(2);
const count = Number(countText);
const env = {};
for (const key of ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                   "DBUS_SESSION_BUS_ADDRESS", "TZ", "PATH"])
  if (process.env[key] !== undefined) env[key] = process.env[key];

function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return { n: sorted.length, p50: at(0.5), p95: at(0.95), p99: at(0.99) };
}

async function connect() {
  const transport = new StdioClientTransport({ command: executable, args: ["--mcp"], env, stderr: "ignore" });
  const client = new Client({ name: "ovra-bench", version: "1.0" });
  const started = performance.now();
  await client.connect(transport);
  return { client, ms: performance.now() - started };
}

function bareSpawn() {
  return new Promise((resolve) => {
    const started = performance.now();
    const child = spawn("/bin/cat", [], { stdio: ["pipe", "pipe", "ignore"] });
    child.stdout.once("data", () => {
      const ms = performance.now() - started;
      child.stdin.end();
      child.once("exit", () => resolve(ms));
    });
    child.stdin.write("{}\n");
  });
}

async function timed(samples, work) {
  const started = performance.now();
  const result = await work();
  samples.push(performance.now() - started);
  if (result?.isError) throw new Error(JSON.stringify(result));
  return result;
}

const idOf = (result) => /\(id ([^)]+)\)/.exec(result.content[0].text)[1];

if (mode === "startup") {
  const starts = [], reference = [];
  for (let i = 0; i < count; ++i) {
    const { client, ms } = await connect();
    starts.push(ms);
    await client.close();
    reference.push(await bareSpawn());
  }
  console.log(JSON.stringify({ startup: stats(starts), reference: stats(reference) }));
} else if (mode === "previews") {
  // The picture tools, warm (one untimed call each first), on built-in themes and on two custom
  // effects (the guide's stateless Silk and its feedback ink) and a scene of the user's own.
  const { client } = await connect();
  const call = (name, args = {}) => client.callTool({ name, arguments: args });
  const guide = (await call("get_effect_guide")).content[0].text;
  const example = (n) => {
    const start = guide.indexOf("\n", guide.indexOf(`EXAMPLE ${n}:`)) + 1;
    const next = guide.indexOf("\nEXAMPLE ", start);
    return guide.slice(start, next < 0 ? undefined : next);
  };
  const themeWith = async (name, source) => {
    const id = JSON.parse((await call("create_theme", { name, based_on: "midnight" })).content[0].text).id;
    // The check times the effect: a busy machine gets two more tries.
    for (let tries = 0; source; ++tries) {
      const result = await call("set_custom_effect", { id, name, source });
      if (!result.isError) break;
      if (tries === 2) throw new Error(JSON.stringify(result));
    }
    return id;
  };
  const stateless = await themeWith("Stateless", example(2));
  const feedback = await themeWith("Feedback", example(3));
  const scened = await themeWith("Scene");
  await call("set_scene", { id: scened, scene: { props: [
    { id: "moon", kind: "circle", look: { color: "accent", size: 60 }, at: { x: 0.8, y: 0.2 },
      reactions: [{ on: "click", do: "say", text: "Hello" }] },
    { id: "comet", kind: "circle", look: { size: 16 }, at: { x: 0.3, y: 0.3 },
      behaviours: [{ type: "orbitPath", rx: 220, ry: 90, period: 6 }] }] } });
  const cases = {
    still: () => call("preview_theme", { id: "midnight" }),
    effect_only_stateless: () => call("preview_theme", { id: stateless, effect_only: true }),
    effect_only_feedback: () => call("preview_theme", { id: feedback, effect_only: true }),
    crop: () => call("preview_theme", { id: stateless, crop: { x: 0.6, y: 0.1, w: 0.3, h: 0.3 } }),
    lofi_sheet: () => call("preview_theme", { id: "lofi", motion: true }),
    preview_scene: () => call("preview_scene", { id: scened, moments: [{ at: -120 }, { at: -30 },
      { at: -5, click: { x: 0.8, y: 0.2 } }, { at: 60 }] }),
  };
  const out = {};
  for (const [name, work] of Object.entries(cases)) {
    await timed([], work);
    const samples = [];
    for (let i = 0; i < count; ++i) await timed(samples, work);
    out[name] = stats(samples);
  }
  await client.close();
  console.log(JSON.stringify(out));
} else {
  const { client } = await connect();
  const call = (name, args = {}) => client.callTool({ name, arguments: args });
  const themes = [];
  for (let i = 0; i < 20; ++i)
    themes.push(JSON.parse((await call("create_theme", { name: `Bench ${i}`, based_on: "zen" })).content[0].text).id);
  const labels = Array.from({ length: 10 }, (_, i) => `Label ${i}`);
  const tasks = [], notes = [];
  for (let i = 0; i < 100; ++i)
    tasks.push(idOf(await call("add_task", { title: `Task ${i}`, due: "2026-11-06", labels: [labels[i % 10]] })));
  for (let i = 0; i < 60; ++i)
    notes.push(idOf(await call("add_note", { title: `Note ${i}`, body: "Some **text**", labels: [labels[i % 10]] })));

  const cases = {
    ping: (i) => client.ping(),
    list_themes: () => call("list_themes"),
    get_theme: (i) => call("get_theme", { id: themes[i % 20] }),
    list_tasks: () => call("list_tasks", { include_done: true }),
    list_notes: () => call("list_notes"),
    apply_theme: (i) => call("apply_theme", { theme_id: themes[i % 20] }),
    add_task: (i) => call("add_task", { title: `Extra ${i}` }),
    update_task: (i) => call("update_task", { id: tasks[i % 100], done: i % 2 === 0 }),
    update_note: (i) => call("update_note", { id: notes[i % 60], pinned: i % 2 === 0 }),
    update_label: (i) => call("update_label", { name: i % 2 ? "Renamed" : "Label 0", rename: i % 2 ? "Label 0" : "Renamed" }),
  };
  const out = {};
  for (const [name, work] of Object.entries(cases)) {
    const samples = [];
    for (let i = 0; i < count; ++i) {
      const result = await timed(samples, () => work(i));
      // Added tasks go again (untimed), so the board keeps its size.
      if (name === "add_task") await call("update_task", { id: idOf(result), delete: true });
    }
    out[name] = stats(samples);
  }
  await client.close();
  console.log(JSON.stringify(out));
}
