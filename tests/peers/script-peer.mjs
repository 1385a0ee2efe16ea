// An independent client of the script child's line protocol, and a differential runner that gives the
// same scripts to Node's own engine with a stub `ovra` written from the protocol's description.
// Usage: node script-peer.mjs <executable> client|differential. Prints "ok" and exits 0 when all agree.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import vm from 'node:vm';
import assert from 'node:assert/strict';

const [executable, mode] = process.argv.slice(2);

function child() {
  const proc = spawn(executable, ['--scene-script'], { stdio: ['pipe', 'pipe', 'ignore'] });
  const lines = createInterface({ input: proc.stdout });
  const queue = [];
  const waiters = [];
  lines.on('line', (line) => (waiters.length ? waiters.shift()(line) : queue.push(line)));
  return {
    send(text) { proc.stdin.write(text + '\n'); },
    next(ms = 3000) {
      if (queue.length) return Promise.resolve(queue.shift());
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no reply')), ms);
        waiters.push((line) => { clearTimeout(timer); resolve(line); });
      });
    },
    async request(object) { this.send(JSON.stringify(object)); return JSON.parse(await this.next()); },
    end() { proc.stdin.end(); return new Promise((resolve) => proc.on('exit', (code) => resolve(code))); },
  };
}

async function client() {
  const c = child();
  const load = await c.request({ id: 1, op: 'load', source: 'var a = 1;\nvar b = 2;\nvar c = ;\n', store: {} });
  assert.equal(load.id, 1);
  assert.match(load.error, /\(line 3\)$/);

  const script = [
    'function many() { for (var i = 0; i < 250; i++) ovra.show("p" + i); }',
    'function talk() { ovra.say("cat", "m".repeat(100)); }',
    'function fill() { ovra.store.set("big", "z".repeat(4100)); ovra.say("r", String(ovra.store.get("big"))); }',
  ].join('\n');
  assert.deepEqual(await c.request({ id: 'load-2', op: 'load', source: script, store: { keep: true } }), { id: 'load-2', error: null });

  const many = await c.request({ id: 2, op: 'call', fn: 'many', args: [] });
  assert.equal(many.commands.length, 200);
  assert.deepEqual(many.commands[199], { op: 'show', id: 'p199' });
  assert.equal('error' in many, false);

  const talk = await c.request({ id: 3, op: 'call', fn: 'talk', args: [] });
  assert.deepEqual(talk.commands, [{ op: 'say', id: 'cat', text: 'm'.repeat(80) }]);

  const fill = await c.request({ id: 4, op: 'call', fn: 'fill', args: [] });
  assert.deepEqual(fill.commands, [{ op: 'say', id: 'r', text: 'null' }]);

  assert.deepEqual(await c.request({ id: 7 }), { id: 7, error: 'unknown op' });
  assert.deepEqual(await c.request({ op: 'dance' }), { id: null, error: 'unknown op' });

  // Malformed lines get no reply: the next reply answers the next good request.
  c.send('{"id": 8, "op": "call"');
  c.send('[1, 2, 3]');
  c.send('');
  const after = await c.request({ id: 9, op: 'call', fn: 'nothing', args: 'not a list' });
  assert.deepEqual(after, { id: 9, commands: [] });

  assert.equal(await c.end(), 0);
}

// The stub follows the protocol's description of each command, independently of the child's code.
function stubOvra(commands, store) {
  const num = (x) => Number(x);
  const add = (command) => commands.push(JSON.parse(JSON.stringify(command)));
  const one = (op) => (id) => add({ op, id: String(id) });
  return {
    set: (id, changes) => add({ op: 'set', id: String(id),
      changes: changes !== null && typeof changes === 'object' && !Array.isArray(changes) ? changes : {} }),
    show: one('show'), hide: one('hide'), toggle: one('toggle'), spring: one('spring'), burst: one('burst'),
    launch: (id, amount) => add({ op: 'launch', id: String(id), amount: Number.isNaN(num(amount)) ? 1 : num(amount) }),
    say: (id, text) => add({ op: 'say', id: String(id), text: [...String(text)].slice(0, 80).join('') }),
    sound: (name) => add({ op: 'sound', name: String(name) }),
    shader: (index, value, seconds) => add({ op: 'shader', index: num(index) | 0,
      value: Number.isFinite(num(value)) ? num(value) : 0,
      seconds: typeof seconds === 'number' && Number.isFinite(seconds) ? seconds : 0 }),
    store: {
      get: (key) => (String(key) in store ? store[String(key)] : null),
      set: (key, value) => {
        const k = String(key);
        if (value === undefined) delete store[k]; else store[k] = JSON.parse(JSON.stringify(value) ?? 'null');
        if (Buffer.byteLength(JSON.stringify(store)) > 4000) { delete store[k]; return; }
        add({ op: 'store', store: JSON.parse(JSON.stringify(store)) });
      },
    },
  };
}

const programs = [
  { source: 'var n = 0; function onTick(t, dt, info) { n++; ovra.set("star", {x: t / 10, y: 0.5, opacity: info.urgency});'
      + ' if (n % 2) ovra.toggle("moon"); ovra.shader(n, n * 1.5, dt); }',
    calls: [['onTick', [0, 0.05, { urgency: 0.2 }]], ['onTick', [0.05, 0.05, { urgency: 0.4 }]], ['onTick', [0.1, 0.05, { urgency: 1 }]]] },
  { source: 'function onClick(id, x, y) { if (id === null) { ovra.say("cat", "missed at " + x.toFixed(2)); return; }'
      + ' ovra.spring(id); ovra.launch(id, x > 0.5 ? 3 : "lots"); ovra.store.set("last", {id: id, at: [x, y]}); }',
    calls: [['onClick', ['ball', 0.7, 0.2]], ['onClick', [null, 0.25, 0.5]], ['onClick', ['ball', 0.1, 0.9]]] },
  { source: 'var best = ovra.store.get("best") || 0;\n'
      + 'function onKey(k) { best += k.length; ovra.store.set("best", best); ovra.say("score", "Best: " + best + " ✨".repeat(40)); }\n'
      + 'function onHover(id) { ovra.sound(id === "bell" ? "Glass" : 42); ovra.shader("3", Infinity, "2"); ovra.hide(id); }',
    store: { best: 4 },
    calls: [['onKey', ['a']], ['onKey', ['bc']], ['onHover', ['bell']], ['onHover', [null]]] },
  { source: 'function onStart(info) { info.props.forEach(function (p, i) { ovra.set(p, {x: i / 4, visible: i % 2 === 0, size: NaN}); });'
      + ' ovra.burst(info.props[0]); ovra.store.set("gone", undefined); }',
    calls: [['onStart', [{ props: ['a', 'b', 'c'], secondsLeft: 30 }]]] },
];

async function differential() {
  for (const program of programs) {
    const c = child();
    const load = await c.request({ id: 0, op: 'load', source: program.source, store: program.store ?? {} });
    assert.equal(load.error, null, program.source);
    const store = JSON.parse(JSON.stringify(program.store ?? {}));
    const context = vm.createContext({});
    let issued = [];
    context.ovra = stubOvra(issued, store);
    vm.runInContext(program.source, context);
    let id = 1;
    for (const [fn, args] of program.calls) {
      issued.length = 0;
      context.__args = args;
      vm.runInContext(fn + '.apply(null, __args)', context);
      const reply = await c.request({ id, op: 'call', fn, args });
      assert.equal(reply.id, id++);
      assert.equal('error' in reply, false, JSON.stringify(reply));
      assert.deepEqual(reply.commands, issued, `${fn} of ${program.source}`);
    }
    assert.equal(await c.end(), 0);
  }
}

try {
  if (mode === 'client') await client();
  else if (mode === 'differential') await differential();
  else throw new Error('mode: client or differential');
  console.log('ok');
} catch (e) {
  console.log(String(e && e.stack || e));
  process.exit(1);
}
