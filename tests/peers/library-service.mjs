// A stand-in of Ovra's web service for the online library tests, on 127.0.0.1, with Node's own http
// module only. It shares no code with the client: it serves the library document, its long poll,
// assets and the board as the client relies on them, and a control side for the tests.
//
//   node library-service.mjs [--hold <seconds>]
//
// prints one line: {"service": <port>, "control": <port>}.
//
// Service (bearer token per device; each token belongs to one library):
//   POST   /api/library            201 {token} of a new library
//   GET    /api/library            the document; ?wait=<rev> holds until rev differs (at most the
//                                  hold) and answers {rev, active: true}; ?asset=<id> {data, svg, mime}
//   PUT    /api/library            merges the client's document (below)
//   DELETE /api/library            deletes the library
//   GET    /api/board              the board; 404 until its first PUT
//   PUT    /api/board              merges the items by id, the later updatedAt winning
//
// The revision moves only when the document or the board really changed: a PUT that changes
// nothing, or one whose only news is the device's calendars (kept per device), leaves it, so two
// computers never wake each other's waits for nothing. The real service must do the same.
//
// Control (JSON bodies):
//   POST /library   {library?, document?}      seeds or makes a library; answers {library}
//   POST /token     {library}                  a new device token of that library: {token}
//   POST /board     {library, board}           seeds the board
//   POST /asset     {library, id, asset, listing?}   an asset's reply and its listing entry
//   POST /request   {library, key, request}    offers a relayed request
//   POST /preview   {library, id, at}          a preview request
//   POST /rev       {library}                  moves the revision
//   POST /fail      {path, method?, query?, status, count, body?}   the next count calls answer status
//                                              (query: "" for calls without one, "?wait=…" …)
//   POST /unfail                               ends every forced failure
//   POST /hold      {seconds}                  how long waits are held
//   GET  /state?library=<id>                   {document, board, calendars, results, dropped}
//   GET  /log                                  every service request: {method, path, query, auth, headers}
import http from "node:http";
import { URL } from "node:url";
import crypto from "node:crypto";

let holdSeconds = 45;
for (let i = 2; i < process.argv.length; ++i)
  if (process.argv[i] === "--hold") holdSeconds = Number(process.argv[++i]);

const libraries = new Map(); // id -> library
const tokens = new Map(); // token -> library id
const failures = []; // {path, method, status, count, body}
const log = [];

function newLibrary(id) {
  const library = {
    id,
    rev: 1,
    document: { themes: {}, previewAt: {}, assets: {}, requests: {} },
    previews: {},
    calendars: {},
    results: {},
    dropped: [],
    board: null,
    assetReplies: {},
    waiters: new Set(),
  };
  libraries.set(id, library);
  return library;
}

function newToken(libraryID) {
  const token = crypto.randomBytes(18).toString("base64url");
  tokens.set(token, libraryID);
  return token;
}

function bump(library) {
  library.rev += 1;
  for (const wake of library.waiters) wake();
  library.waiters.clear();
}

function send(res, status, body) {
  const text = body === undefined ? "" : JSON.stringify(body);
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text) });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
  });
}

function same(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

function time(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// Themes: the later updatedAt wins; a tombstone wins a tie.
function mergeThemes(stored, incoming) {
  let changed = false;
  for (const [id, entry] of Object.entries(incoming)) {
    if (!entry || typeof entry !== "object") continue;
    const mine = stored[id];
    const t = time(entry.updatedAt);
    const deleted = entry.deleted === true;
    if (mine) {
      const m = time(mine.updatedAt);
      if (t < m) continue;
      if (t === m && !(deleted && mine.deleted !== true)) continue;
    }
    const next = { name: entry.name, style: entry.style, updatedAt: t };
    if (deleted) next.deleted = true;
    if (mine && mine.effectCheck && !deleted) next.effectCheck = mine.effectCheck;
    if (mine && mine.scriptCheck && !deleted) next.scriptCheck = mine.scriptCheck;
    if (!same(mine, next)) {
      stored[id] = next;
      changed = true;
    }
  }
  return changed;
}

function mergeChecks(themes, checks, key) {
  let changed = false;
  if (!checks || typeof checks !== "object") return false;
  for (const [id, check] of Object.entries(checks)) {
    const theme = themes[id];
    if (!theme || theme.deleted || !check || typeof check !== "object") continue;
    if (!same(theme[key], check)) {
      theme[key] = check;
      changed = true;
    }
  }
  return changed;
}

function applyPut(library, device, doc) {
  const d = library.document;
  let changed = false;
  if (doc.themes && typeof doc.themes === "object") changed = mergeThemes(d.themes, doc.themes) || changed;
  changed = mergeChecks(d.themes, doc.effectChecks, "effectCheck") || changed;
  changed = mergeChecks(d.themes, doc.scriptChecks, "scriptCheck") || changed;
  if (doc.previews && typeof doc.previews === "object")
    for (const [id, preview] of Object.entries(doc.previews)) {
      if (!preview || typeof preview !== "object") continue;
      if (d.previewAt[id] !== preview.updatedAt) {
        d.previewAt[id] = preview.updatedAt;
        library.previews[id] = preview;
        changed = true;
      }
    }
  if (typeof doc.active === "string" && time(doc.activeAt) > time(d.activeAt)) {
    d.active = doc.active;
    d.activeAt = doc.activeAt;
    changed = true;
  }
  if (doc.rules && typeof doc.rules === "object" && time(doc.rulesAt) > time(d.rulesAt)) {
    d.rules = doc.rules;
    d.rulesAt = doc.rulesAt;
    changed = true;
  }
  if (doc.clearPreview === true && d.previewRequest) {
    delete d.previewRequest;
    changed = true;
  }
  if (doc.assetChecks && typeof doc.assetChecks === "object")
    for (const [id, check] of Object.entries(doc.assetChecks)) {
      const asset = d.assets[id];
      if (asset && !same(asset.check, check)) {
        asset.check = check;
        changed = true;
      }
    }
  if (doc.results && typeof doc.results === "object")
    for (const [key, result] of Object.entries(doc.results))
      if (d.requests[key]) {
        library.results[key] = result;
        delete d.requests[key];
        changed = true;
      }
  if (Array.isArray(doc.dropRequests))
    for (const key of doc.dropRequests)
      if (d.requests[key]) {
        library.dropped.push(key);
        delete d.requests[key];
        changed = true;
      }
  // Calendars are this device's own and never news for the others.
  if (Array.isArray(doc.calendars)) library.calendars[device] = doc.calendars;
  if (changed) bump(library);
}

function mergeBoard(stored, incoming) {
  let changed = false;
  for (const key of ["tasks", "notes", "labels"]) {
    if (!Array.isArray(incoming[key])) continue;
    const list = stored[key];
    for (const item of incoming[key]) {
      if (!item || typeof item.id !== "string") continue;
      const at = list.findIndex((x) => x.id === item.id);
      if (at < 0) {
        list.push(item);
        changed = true;
      } else if (time(item.updatedAt) > time(list[at].updatedAt)) {
        list[at] = item;
        changed = true;
      }
    }
  }
  return changed;
}

function takeFailure(method, path, query) {
  const at = failures.findIndex(
    (f) => f.path === path && (!f.method || f.method === method) && (f.query === undefined || f.query === query) && f.count > 0);
  if (at < 0) return null;
  const failure = failures[at];
  failure.count -= 1;
  return failure;
}

async function serve(req, res) {
  const url = new URL(req.url, "http://127.0.0.1");
  const body = await readBody(req);
  const auth = req.headers.authorization || "";
  log.push({ method: req.method, path: url.pathname, query: url.search, auth, headers: req.headers, bytes: body.length });
  const failure = takeFailure(req.method, url.pathname, url.search);
  if (failure) return send(res, failure.status, failure.body);

  if (url.pathname === "/api/library" && req.method === "POST") {
    const library = newLibrary(crypto.randomUUID());
    return send(res, 201, { token: newToken(library.id) });
  }
  const token = auth.startsWith("Bearer ") ? auth.slice(7) : "";
  const library = libraries.get(tokens.get(token));
  if (!library) return send(res, 401, { error: "This online library doesn't exist any more." });

  if (url.pathname === "/api/library") {
    if (req.method === "GET" && url.searchParams.has("wait")) {
      const wait = Number(url.searchParams.get("wait"));
      const answer = () => send(res, 200, { rev: library.rev, active: true });
      if (wait !== library.rev) return answer();
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        library.waiters.delete(finish);
        answer();
      };
      const timer = setTimeout(finish, holdSeconds * 1000);
      library.waiters.add(finish);
      req.on("close", () => {
        if (!done) {
          done = true;
          clearTimeout(timer);
          library.waiters.delete(finish);
        }
      });
      return;
    }
    if (req.method === "GET" && url.searchParams.has("asset")) {
      const reply = library.assetReplies[url.searchParams.get("asset")];
      return reply ? send(res, 200, reply) : send(res, 404, { error: "No such asset." });
    }
    if (req.method === "GET") return send(res, 200, { ...library.document, rev: library.rev });
    if (req.method === "PUT") {
      let doc;
      try {
        doc = JSON.parse(body);
      } catch {
        return send(res, 400, { error: "The document isn't JSON." });
      }
      applyPut(library, token, doc);
      return send(res, 200, { rev: library.rev });
    }
    if (req.method === "DELETE") {
      libraries.delete(library.id);
      for (const [t, id] of tokens) if (id === library.id) tokens.delete(t);
      return send(res, 200, {});
    }
  }
  if (url.pathname === "/api/board") {
    if (req.method === "GET") return library.board ? send(res, 200, library.board) : send(res, 404, { error: "No board yet." });
    if (req.method === "PUT") {
      let board;
      try {
        board = JSON.parse(body);
      } catch {
        return send(res, 400, { error: "The board isn't JSON." });
      }
      const first = !library.board;
      if (first) library.board = { tasks: [], notes: [], labels: [] };
      if (mergeBoard(library.board, board) || first) bump(library);
      return send(res, 200, {});
    }
  }
  send(res, 404, { error: "No such call." });
}

async function control(req, res) {
  const url = new URL(req.url, "http://127.0.0.1");
  const text = await readBody(req);
  const body = text ? JSON.parse(text) : {};
  const library = () => libraries.get(body.library) || newLibrary(body.library);
  switch (`${req.method} ${url.pathname}`) {
    case "POST /library": {
      const lib = library();
      if (body.document) Object.assign(lib.document, body.document);
      bump(lib);
      return send(res, 200, { library: lib.id });
    }
    case "POST /token":
      return send(res, 200, { token: newToken(library().id) });
    case "POST /board": {
      const lib = library();
      lib.board = body.board;
      bump(lib);
      return send(res, 200, {});
    }
    case "POST /asset": {
      const lib = library();
      lib.assetReplies[body.id] = body.asset;
      lib.document.assets[body.id] = body.listing || { name: body.id };
      bump(lib);
      return send(res, 200, {});
    }
    case "POST /request": {
      const lib = library();
      lib.document.requests[body.key] = body.request;
      bump(lib);
      return send(res, 200, {});
    }
    case "POST /preview": {
      const lib = library();
      lib.document.previewRequest = { id: body.id, at: body.at };
      bump(lib);
      return send(res, 200, {});
    }
    case "POST /rev":
      bump(library());
      return send(res, 200, { rev: library().rev });
    case "POST /fail":
      failures.push({ path: body.path, method: body.method, query: body.query, status: body.status, count: body.count ?? 1, body: body.body });
      return send(res, 200, {});
    case "POST /unfail":
      failures.length = 0;
      return send(res, 200, {});
    case "POST /hold":
      holdSeconds = body.seconds;
      return send(res, 200, {});
    case "GET /state": {
      const lib = libraries.get(url.searchParams.get("library"));
      if (!lib) return send(res, 404, {});
      return send(res, 200, {
        document: { ...lib.document, rev: lib.rev },
        board: lib.board,
        calendars: lib.calendars,
        previews: lib.previews,
        results: lib.results,
        dropped: lib.dropped,
      });
    }
    case "GET /log":
      return send(res, 200, log);
  }
  send(res, 404, {});
}

const service = http.createServer((req, res) => serve(req, res).catch(() => send(res, 500, {})));
const controller = http.createServer((req, res) => control(req, res).catch(() => send(res, 500, {})));
service.keepAliveTimeout = 120000;
service.listen(0, "127.0.0.1", () => {
  controller.listen(0, "127.0.0.1", () => {
    process.stdout.write(JSON.stringify({ service: service.address().port, control: controller.address().port }) + "\n");
  });
});
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
