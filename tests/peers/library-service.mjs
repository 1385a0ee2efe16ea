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
//   DELETE /api/library            revokes this token; an anonymous library goes with its last one
//   POST   /api/account            {idToken, library?}: the ID token checked against the issuer's JWKS
//                                  (RS256, issuer, audience, expiry); one account per `sub`, an
//                                  offered anonymous library becoming a new account's; {token, email, name}
//   DELETE /api/account?account=1  removes the account, its library and every token of it
//   POST   /api/oauth/pair         {action: lookup|approve|deny, id|code}: a pending pairing; codes
//                                  match ignoring case, dashes and spaces; approve grants a token
//   POST   /api/mcp                the remote connector (Streamable HTTP, granted tokens only): the
//                                  five relayed tools, each call a `requests` entry answered by a
//                                  computer's write within 60 s (a drop answers isError)
//   GET    /api/board              the board; 404 until its first PUT
//   PUT    /api/board              merges the items by id, the later updatedAt winning
//
// The revision moves only when the document or the board really changed: a PUT that changes
// nothing, or one whose only news is the device's calendars (kept per device), leaves it, so two
// computers never wake each other's waits for nothing. The real service must do the same.
//
// Control (JSON bodies):
//   POST /library   {library?, document?}      seeds or makes a library: {library, revAt}
//   POST /token     {library}                  a new device token of that library: {token}
//   POST /board     {library, board}           seeds the board
//   POST /asset     {library, id, asset, listing?}   an asset's reply and its listing entry
//   POST /request   {library, key, request}    offers a relayed request: {rev, revAt}
//   POST /preview   {library, id, at}          a preview request
//   POST /rev       {library}                  moves the revision
//   POST /fail      {path, method?, query?, status, count, body?}   the next count calls answer status
//                                              (query: "" for calls without one, "?wait=…" …)
//   POST /unfail                               ends every forced failure
//   POST /hold      {seconds}                  how long waits are held
//   POST /google    {issuer, jwks, audience}   whose ID tokens api/account takes, and where its keys are
//   POST /pair      {client, host}             a pending pairing: {id, code}
//   GET  /pair?id=<id>                         {state: pending|granted|gone, token?, library?}: the
//                                              library a grant reaches
//   GET  /accounts                             [{sub, email, name, library}]
//   GET  /state?library=<id>                   {document, board, calendars, results, dropped}
//   GET  /libraries                            [{id, tokens, account}]
//   GET  /log                                  every service request: {method, path, query, auth, headers,
//                                              bytes, at}
//
// Times (`at`, `revAt`, `answeredAt`) are this process's monotonic clock in milliseconds: a request's
// is when its whole body had arrived.
import http from "node:http";
import { URL } from "node:url";
import crypto from "node:crypto";
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { CallToolRequestSchema, ListToolsRequestSchema } from "@modelcontextprotocol/sdk/types.js";

let holdSeconds = 45;
for (let i = 2; i < process.argv.length; ++i)
  if (process.argv[i] === "--hold") holdSeconds = Number(process.argv[++i]);

const libraries = new Map(); // id -> library
const tokens = new Map(); // token -> library id
const failures = []; // {path, method, status, count, body}
const log = [];
const accounts = new Map(); // sub -> {sub, email, name, library}
const pairings = new Map(); // id -> {id, code, client, host, state, token?}
const grants = new Map(); // granted token -> library id
let google = null; // {issuer, jwks, audience}
const relayedTools = ["preview_theme", "preview_scene", "measure_theme", "check_design", "preview_swipe"];
const relayWaitMs = 60000;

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
    account: null, // the sub of the account it belongs to; null: anonymous
    relays: new Map(), // request key -> settle(result)
    revAt: performance.now(),
    answeredAt: {}, // request key -> when the write carrying its result arrived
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
  library.revAt = performance.now();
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

function applyPut(library, device, doc, arrived) {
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
        library.answeredAt[key] = arrived;
        delete d.requests[key];
        library.relays.get(key)?.(result);
        changed = true;
      }
  if (Array.isArray(doc.dropRequests))
    for (const key of doc.dropRequests)
      if (d.requests[key]) {
        library.dropped.push(key);
        delete d.requests[key];
        library.relays.get(key)?.({ content: [{ type: "text", text: "The computer dropped this request." }], isError: true });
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

function removeLibrary(library) {
  libraries.delete(library.id);
  for (const [t, id] of tokens) if (id === library.id) tokens.delete(t);
  for (const [t, id] of grants) if (id === library.id) grants.delete(t);
}

let jwks = null;
async function publicKey(kid) {
  for (let fresh = 0; fresh < 2; ++fresh) {
    if (!jwks || fresh) jwks = (await (await fetch(google.jwks)).json()).keys || [];
    const jwk = jwks.find((k) => !kid || k.kid === kid);
    if (jwk) return crypto.createPublicKey({ key: jwk, format: "jwk" });
  }
  return null;
}

// The claims of a Google-style ID token, or null when it isn't one the configured issuer signed for
// the configured client and still holds.
async function verifiedClaims(idToken) {
  if (!google || typeof idToken !== "string") return null;
  const parts = idToken.split(".");
  if (parts.length !== 3) return null;
  let header, claims;
  try {
    header = JSON.parse(Buffer.from(parts[0], "base64url").toString("utf8"));
    claims = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
  } catch {
    return null;
  }
  if (header.alg !== "RS256") return null;
  const key = await publicKey(header.kid);
  if (!key) return null;
  const signed = crypto.verify("RSA-SHA256", Buffer.from(`${parts[0]}.${parts[1]}`), key, Buffer.from(parts[2], "base64url"));
  if (!signed) return null;
  const audiences = Array.isArray(claims.aud) ? claims.aud : [claims.aud];
  if (claims.iss !== google.issuer || !audiences.includes(google.audience)) return null;
  if (typeof claims.exp !== "number" || claims.exp * 1000 <= Date.now()) return null;
  if (typeof claims.sub !== "string" || !claims.sub) return null;
  return claims;
}

async function accountCall(req, res, url, body, token) {
  if (req.method === "POST") {
    let offer;
    try {
      offer = JSON.parse(body);
    } catch {
      return send(res, 400, { error: "The request isn't JSON." });
    }
    const claims = await verifiedClaims(offer && offer.idToken);
    if (!claims) return send(res, 401, { error: "Ovra couldn't check your Google sign-in." });
    let account = accounts.get(claims.sub);
    if (!account) {
      const offered = typeof offer.library === "string" ? libraries.get(tokens.get(offer.library)) : null;
      const library = offered && !offered.account ? offered : newLibrary(crypto.randomUUID());
      account = { sub: claims.sub, library: library.id };
      library.account = claims.sub;
      accounts.set(claims.sub, account);
    }
    account.email = typeof claims.email === "string" ? claims.email : claims.preferred_username;
    account.name = typeof claims.name === "string" ? claims.name : undefined;
    return send(res, 200, { token: newToken(account.library), email: account.email, name: account.name });
  }
  if (req.method === "DELETE" && url.searchParams.get("account") === "1") {
    const library = libraries.get(tokens.get(token));
    if (!library) return send(res, 401, { error: "This online library doesn't exist any more." });
    if (!library.account) return send(res, 404, { error: "This library has no account." });
    accounts.delete(library.account);
    removeLibrary(library);
    return send(res, 200, {});
  }
  return send(res, 404, { error: "No such call." });
}

const normalCode = (code) => String(code).toLowerCase().replace(/[-\s]/g, "");

function pairCall(res, library, body) {
  let asked;
  try {
    asked = JSON.parse(body);
  } catch {
    return send(res, 400, { error: "The request isn't JSON." });
  }
  let pairing = null;
  if (typeof asked.id === "string") pairing = pairings.get(asked.id);
  else if (typeof asked.code === "string")
    pairing = [...pairings.values()].find((p) => normalCode(p.code) === normalCode(asked.code));
  if (!pairing || pairing.state !== "pending") return send(res, 404, { error: "That code isn't waiting any more. Start connecting again in Claude." });
  switch (asked.action) {
    case "lookup":
      return send(res, 200, { client: pairing.client, host: pairing.host, code: pairing.code });
    case "approve":
      pairing.state = "granted";
      pairing.token = crypto.randomBytes(18).toString("base64url");
      grants.set(pairing.token, library.id);
      return send(res, 200, {});
    case "deny":
      pairings.delete(pairing.id);
      pairing.state = "gone";
      return send(res, 200, {});
  }
  return send(res, 400, { error: "No such action." });
}

// The remote connector: a fresh stateless server per request, each relayed call a request entry of
// the granted library's document that a computer answers with its next write.
async function mcpCall(req, res, body, library) {
  const server = new Server({ name: "ovra-stand-in", version: "1.0.0" }, { capabilities: { tools: {} } });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: relayedTools.map((name) => ({
      name,
      description: `${name} of a theme, drawn on the user's computer`,
      inputSchema: { type: "object", properties: { id: { type: "string" } }, required: ["id"] },
    })),
  }));
  server.setRequestHandler(CallToolRequestSchema, async (request) => {
    const { name, arguments: args = {} } = request.params;
    if (!relayedTools.includes(name)) return { content: [{ type: "text", text: `No tool named ${name}.` }], isError: true };
    const key = crypto.randomUUID();
    const theme = library.document.themes[args.id];
    const entry = { tool: name, args, id: args.id, at: Date.now() };
    if (theme && typeof theme.updatedAt === "number") entry.version = theme.updatedAt;
    return await new Promise((resolve) => {
      const timer = setTimeout(() => {
        library.relays.delete(key);
        delete library.document.requests[key];
        resolve({ content: [{ type: "text", text: "The computer didn't answer in time." }], isError: true });
      }, relayWaitMs);
      library.relays.set(key, (result) => {
        clearTimeout(timer);
        library.relays.delete(key);
        resolve(result);
      });
      library.document.requests[key] = entry;
      bump(library);
    });
  });
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
  res.on("close", () => {
    transport.close();
    server.close();
  });
  await server.connect(transport);
  let parsed;
  try {
    parsed = body ? JSON.parse(body) : undefined;
  } catch {
    return send(res, 400, { error: "The request isn't JSON." });
  }
  await transport.handleRequest(req, res, parsed);
}

async function serve(req, res) {
  const url = new URL(req.url, "http://127.0.0.1");
  const body = await readBody(req);
  const auth = req.headers.authorization || "";
  const arrived = performance.now();
  log.push({ method: req.method, path: url.pathname, query: url.search, auth, headers: req.headers, bytes: body.length, at: arrived });
  const failure = takeFailure(req.method, url.pathname, url.search);
  if (failure) return send(res, failure.status, failure.body);

  if (url.pathname === "/api/library" && req.method === "POST") {
    const library = newLibrary(crypto.randomUUID());
    return send(res, 201, { token: newToken(library.id) });
  }
  const token = auth.startsWith("Bearer ") ? auth.slice(7) : "";
  if (url.pathname === "/api/account") return accountCall(req, res, url, body, token);
  if (url.pathname === "/api/mcp") {
    const granted = libraries.get(grants.get(token));
    if (!granted) return send(res, 401, { error: "Connect Ovra first." });
    return mcpCall(req, res, body, granted);
  }
  const library = libraries.get(tokens.get(token));
  if (!library) return send(res, 401, { error: "This online library doesn't exist any more." });
  if (url.pathname === "/api/oauth/pair" && req.method === "POST") return pairCall(res, library, body);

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
      applyPut(library, token, doc, arrived);
      return send(res, 200, { rev: library.rev });
    }
    if (req.method === "DELETE") {
      tokens.delete(token);
      if (!library.account && ![...tokens.values()].includes(library.id)) removeLibrary(library);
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
      return send(res, 200, { library: lib.id, revAt: lib.revAt });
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
      return send(res, 200, { rev: lib.rev, revAt: lib.revAt });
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
        answeredAt: lib.answeredAt,
        revAt: lib.revAt,
        dropped: lib.dropped,
      });
    }
    case "GET /libraries":
      return send(res, 200, [...libraries.values()].map((lib) => ({
        id: lib.id,
        tokens: [...tokens.values()].filter((id) => id === lib.id).length,
        account: lib.account,
      })));
    case "GET /log":
      return send(res, 200, log);
    case "POST /google":
      google = { issuer: body.issuer, jwks: body.jwks, audience: body.audience };
      jwks = null;
      return send(res, 200, {});
    case "POST /pair": {
      const id = crypto.randomBytes(12).toString("hex");
      const letters = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
      let code = "";
      for (let i = 0; i < 8; ++i) code += (i === 4 ? "-" : "") + letters[crypto.randomInt(letters.length)];
      pairings.set(id, { id, code, client: body.client ?? "Claude", host: body.host ?? "claude.ai", state: "pending" });
      return send(res, 200, { id, code });
    }
    case "GET /pair": {
      const pairing = pairings.get(url.searchParams.get("id"));
      if (!pairing) return send(res, 200, { state: "gone" });
      return send(res, 200, { state: pairing.state, token: pairing.token, library: grants.get(pairing.token) });
    }
    case "GET /accounts":
      return send(res, 200, [...accounts.values()]);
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
