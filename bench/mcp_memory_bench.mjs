// The server's memory under load and after it, each phase on a fresh headless server on the demo
// desktop as scripts/run starts it, with `/health` asked every 20 ms throughout (its slowest and 99th-percentile answers):
//
//   flood [seconds] [idle seconds]  tools/list on 32 sessions, then idle; resident memory every 10 s
//   burst [retry seconds]           screenshots: 32 at once on one session, answers read; 200 sent in
//                                   0.3 s, each on a connection closed right after its request; a
//                                   client that closes and asks again every 5 ms; resident memory
//                                   before, at its peak, and 15 s after each
//   mixed [minutes]                 16 clients over 19 kinds of call (typing with `clear`), resident
//                                   memory every minute
//   typing [calls]                  300 characters typed per call into one field, never cleared
//
//   NODE_PATH=.deps/npm/node_modules node bench/mcp_memory_bench.mjs [phase [arguments]]
// Without a phase: flood 20 70, burst 60, mixed 10, typing 200.
import { spawn } from 'node:child_process';
import { Worker } from 'node:worker_threads';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const bin = process.env.TALVORO_BIN ?? path.join(here, '..', 'build/app/talvoro');
const MiB = (kb) => kb / 1024;

const freePort = () => new Promise((resolve) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});
const status = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const rssMiB = (pid) => MiB(status(pid, 'VmRSS'));
// Minor page faults of the process so far: its tenth field after the command's name.
const minorFaults = (pid) => Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[7]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fmt = (v) => `${v.toFixed(1)} MiB`;

async function startServer() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoro-memory-bench-'));
  const port = await freePort();
  // As scripts/run starts the demo server: the build's fixture fonts draw the stand-in's words.
  const windir = process.env.WINDIR ?? path.join(here, '..', 'build/fixtures');
  const child = spawn(bin, [], { env: { ...process.env, TALVORO_ROOT: root, APPDATA: root, HOME: root, TALVORO_PORT: String(port), WINDIR: windir },
    stdio: ['ignore', 'ignore', 'pipe'] });
  await new Promise((resolve) => child.stderr.on('data', (d) => { if (/talvoro\.exe on/.test(d)) resolve(); }));
  const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
  await sleep(2000);
  return { child, port, key, pid: child.pid, stop: () => child.kill('SIGKILL') };
}

// One keep-alive client of the server: POSTs with their answers read whole.
function client(server, sockets = 64) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: sockets });
  const post = (body, session) => new Promise((resolve, reject) => {
    const headers = { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream',
      Authorization: `Bearer ${server.key}`, 'Content-Length': Buffer.byteLength(body) };
    if (session) Object.assign(headers, { 'Mcp-Session-Id': session, 'MCP-Protocol-Version': '2025-06-18' });
    const req = http.request({ host: '127.0.0.1', port: server.port, path: '/mcp', method: 'POST', headers, agent }, (res) => {
      const parts = [];
      res.on('data', (c) => parts.push(c));
      res.on('end', () => resolve({ status: res.statusCode, session: res.headers['mcp-session-id'], text: Buffer.concat(parts).toString() }));
    });
    req.on('error', reject);
    req.end(body);
  });
  let id = 1;
  return {
    agent,
    async open() {
      const init = await post(JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'initialize',
        params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }));
      await post(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }), init.session);
      return init.session;
    },
    body: (name, args) => JSON.stringify({ jsonrpc: '2.0', id: id++, method: 'tools/call', params: { name, arguments: args } }),
    // The tool's result, or the reason it has none.
    async call(session, name, args) {
      const r = await post(this.body(name, args), session);
      const data = r.text.split('\n').filter((l) => l.startsWith('data: ')).map((l) => JSON.parse(l.slice(6)));
      const answer = data.find((m) => 'result' in m || 'error' in m);
      if (r.status !== 200 || !answer) return { failed: `${r.status} ${r.text.slice(0, 200)}` };
      if (answer.error) return { failed: JSON.stringify(answer.error) };
      if (answer.result.isError) return { failed: answer.result.content[0].text };
      return { result: answer.result };
    },
    close: () => agent.destroy(),
  };
}

// /health every 20 ms on one kept connection, from a process of its own so that the load's own
// work here does not delay the asking.
function healthWatch(server) {
  const child = spawn(process.execPath, [fileURLToPath(import.meta.url), '--health', String(server.port)],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  const ended = new Promise((resolve) => child.on('exit', resolve));
  return {
    async stop() {
      child.stdin.end();
      await ended;
      const times = JSON.parse(out).sort((a, b) => a - b);
      const p99 = times[Math.min(times.length - 1, Math.floor(times.length * 0.99))];
      const over = times.filter((t) => t >= 50).length;
      return `/health ${times.length} answers: p50 ${times[times.length >> 1].toFixed(1)} ms, ` +
        `p99 ${p99.toFixed(1)} ms, slowest ${times[times.length - 1].toFixed(1)} ms, ${over} of 50 ms or more`;
    },
  };
}

async function healthWorker(port) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const times = [];
  let stopping = false;
  process.stdin.on('end', () => { stopping = true; });
  process.stdin.resume();
  while (!stopping) {
    const t0 = performance.now();
    await new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port, path: '/health', agent }, (res) => { res.resume(); res.on('end', resolve); })
        .on('error', resolve);
    });
    times.push(performance.now() - t0);
    await sleep(20);
  }
  agent.destroy();
  process.stdout.write(JSON.stringify(times));
}

// Resident memory sampled every 100 ms while `work` runs: its peak.
async function peakDuring(pid, work) {
  let peak = rssMiB(pid);
  const timer = setInterval(() => { peak = Math.max(peak, rssMiB(pid)); }, 100);
  try {
    await work();
  } finally {
    clearInterval(timer);
  }
  return Math.max(peak, rssMiB(pid));
}

async function calls(server) {
  const r = await fetch(`http://127.0.0.1:${server.port}/health`);
  return (await r.json()).calls;
}

// Until the calls that got to run have finished: the count of calls unchanged for a second.
async function settled(server) {
  let last = await calls(server);
  for (let still = 0; still < 4;) {
    await sleep(250);
    const now = await calls(server);
    still = now === last ? still + 1 : 0;
    last = now;
  }
}

// A screenshot request written on a connection of its own, which is closed at once, or after
// `closeAfterMs`; the answer is never read.
function abandonedCall(server, session, body, closeAfterMs = 0) {
  return new Promise((resolve) => {
    const socket = net.connect(server.port, '127.0.0.1', () => {
      socket.write(`POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nContent-Type: application/json\r\n` +
        `Accept: application/json, text/event-stream\r\nAuthorization: Bearer ${server.key}\r\n` +
        `Mcp-Session-Id: ${session}\r\nMCP-Protocol-Version: 2025-06-18\r\nConnection: close\r\n` +
        `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`, () => {
        setTimeout(() => { socket.destroy(); resolve(); }, closeAfterMs);
      });
    });
    socket.on('error', resolve);
  });
}

async function flood(floodSeconds = 20, idleSeconds = 70) {
  const server = await startServer();
  try {
    const health = healthWatch(server);
    const before = rssMiB(server.pid);
    const faultsBefore = minorFaults(server.pid);
    const workers = 8;
    const results = await Promise.all(Array.from({ length: workers }, () => new Promise((resolve, reject) => {
      const w = new Worker(path.join(here, 'load_worker.mjs'), { workerData: { port: server.port, key: server.key,
        sessions: 32 / workers, method: 'tools/list', durationMs: floodSeconds * 1000 } });
      w.on('message', resolve);
      w.on('error', reject);
    })));
    const served = results.reduce((s, r) => s + r.latencies.length, 0);
    const errors = results.reduce((s, r) => s + r.errors, 0);
    console.log(`flood: before ${fmt(before)}; after ${floodSeconds} s of tools/list ${fmt(rssMiB(server.pid))} ` +
      `(${served} requests, ${(served / floodSeconds).toFixed(0)}/s, ${errors} errors; ` +
      `${((minorFaults(server.pid) - faultsBefore) / served).toFixed(2)} minor page faults a request)`);
    for (let t = 10; t <= idleSeconds; t += 10) {
      await sleep(10000);
      console.log(`flood: ${String(t).padStart(3)} s idle ${fmt(rssMiB(server.pid))}`);
    }
    console.log(`flood: peak ${fmt(MiB(status(server.pid, 'VmHWM')))}; ${await health.stop()}`);
  } finally {
    server.stop();
  }
}

async function burst(retrySeconds = 60) {
  const server = await startServer();
  const c = client(server, 256);
  try {
    const session = await c.open();
    const health = healthWatch(server);
    const report = async (name, work) => {
      const before = rssMiB(server.pid);
      const ran = await calls(server);
      let failed = 0;
      const t0 = performance.now();
      const peak = await peakDuring(server.pid, async () => { failed = await work(); });
      const seconds = (performance.now() - t0) / 1000;
      const after = rssMiB(server.pid);
      await sleep(15000);
      const later = rssMiB(server.pid);
      console.log(`burst, ${name}: before ${fmt(before)}, peak ${fmt(peak)}, at its end ${fmt(after)}, ` +
        `15 s later ${fmt(later)} (${(later - before).toFixed(1)} MiB over before); ` +
        `${(await calls(server)) - ran} calls ran in ${seconds.toFixed(2)} s, ${failed} failed; load average ` +
        `${os.loadavg()[0].toFixed(1)}`);
    };
    await report('32 screenshots at once', async () => {
      const results = await Promise.all(Array.from({ length: 32 }, () => c.call(session, 'screenshot', {})));
      return results.filter((r) => r.failed).length;
    });
    await report('200 in 0.3 s, each client gone after its request', async () => {
      const sent = [];
      for (let i = 0; i < 200; ++i) {
        sent.push(abandonedCall(server, session, c.body('screenshot', {})));
        if (i % 10 === 9) await sleep(15);
      }
      await Promise.all(sent);
      await settled(server);
      return 0;
    });
    await report(`closing and asking again every 5 ms for ${retrySeconds} s`, async () => {
      const end = performance.now() + retrySeconds * 1000;
      let asked = 0;
      while (performance.now() < end) {
        await abandonedCall(server, session, c.body('screenshot', {}), 5);
        ++asked;
      }
      await settled(server);
      console.log(`burst: ${asked} screenshots asked and abandoned`);
      return 0;
    });
    console.log(`burst: peak ${fmt(MiB(status(server.pid, 'VmHWM')))}; ${await health.stop()}`);
  } finally {
    c.close();
    server.stop();
  }
}

// The kinds of call of the mixed load, on the demo desktop's Save As dialog (w2) and its field 2.4.
const kinds = [
  ['windows', {}],
  ['screen', {}],
  ['screen', { window: 'w3' }],
  ['screen', { ocr: true }],
  ['status', {}],
  ['screenshot', {}],
  ['screenshot', { max_side: 640, annotate: true }],
  ['read_text', { target: '2.4' }],
  ['type_text', { target: '2.4', text: 'notes for the mixed load.txt', clear: true }],
  ['press', { keys: 'end', window: 'w2' }],
  ['wait', { text: 'Save', timeout: 0.2 }],
  ['scroll', { amount: -1, x: 800, y: 480 }],
  ['move_mouse', { x: 700, y: 500 }],
  ['click', { target: '2.3' }],
  ['ui_action', { target: '2.3', action: 'select' }],
  ['highlight', { target: '2.5', timeout: 1 }],
  ['clear_highlight', {}],
  ['show_answer', { text: '# Mixed load\nAn answer with a picture of the field.', images: ['2.4'] }],
  ['app_notes', { app: 'notepad.exe' }],
];

async function mixed(minutes = 10) {
  const server = await startServer();
  const clients = Array.from({ length: 16 }, () => client(server, 2));
  try {
    const sessions = await Promise.all(clients.map((c) => c.open()));
    const health = healthWatch(server);
    const before = rssMiB(server.pid);
    console.log(`mixed: before ${fmt(before)}`);
    let done = 0;
    const failures = new Map();
    const end = performance.now() + minutes * 60000;
    let next = 0;
    const sampler = (async () => {
      for (let m = 1; m <= minutes; ++m) {
        await sleep(Math.max(0, end - (minutes - m) * 60000 - performance.now()));
        console.log(`mixed: ${String(m).padStart(2)} min ${fmt(rssMiB(server.pid))} (${done} calls; load average ` +
          `${os.loadavg()[0].toFixed(1)})`);
      }
    })();
    await Promise.all(clients.map(async (c, i) => {
      for (let k = i; performance.now() < end; k += 16) {
        const [name, args] = kinds[(k + next++) % kinds.length];
        const r = await c.call(sessions[i], name, args);
        ++done;
        if (r.failed) failures.set(name, (failures.get(name) ?? 0) + 1);
      }
    }));
    await sampler;
    await sleep(15000);
    console.log(`mixed: 15 s after ${fmt(rssMiB(server.pid))}; peak ${fmt(MiB(status(server.pid, 'VmHWM')))}; ` +
      `${done} calls over ${kinds.length} kinds, ${[...failures.values()].reduce((a, b) => a + b, 0)} failed ` +
      `${JSON.stringify(Object.fromEntries(failures))}; ${await health.stop()}`);
  } finally {
    clients.forEach((c) => c.close());
    server.stop();
  }
}

async function typing(count = 200) {
  const server = await startServer();
  const c = client(server, 2);
  try {
    const session = await c.open();
    const before = rssMiB(server.pid);
    const text = 'The quick brown fox jumps over the lazy dog. '.repeat(7).slice(0, 300);
    let failed = 0;
    const peak = await peakDuring(server.pid, async () => {
      for (let i = 0; i < count; ++i) {
        if ((await c.call(session, 'type_text', { target: '2.4', text, clear: false })).failed) ++failed;
      }
    });
    await sleep(15000);
    console.log(`typing: ${count} calls of 300 characters into one field: before ${fmt(before)}, peak ${fmt(peak)}, ` +
      `15 s after ${fmt(rssMiB(server.pid))}; ${failed} failed`);
  } finally {
    c.close();
    server.stop();
  }
}

if (process.argv[2] === '--health') {
  await healthWorker(Number(process.argv[3]));
} else {
  const [phase, ...args] = process.argv.slice(2);
  const numbers = args.map(Number);
  const phases = { flood, burst, mixed, typing };
  if (phase && !phases[phase]) {
    console.error(`unknown phase ${phase} (known: ${Object.keys(phases).join(', ')})`);
    process.exit(2);
  }
  if (phase) {
    await phases[phase](...numbers);
  } else {
    await flood(20, 70);
    await burst(60);
    await mixed(10);
    await typing(200);
  }
}
