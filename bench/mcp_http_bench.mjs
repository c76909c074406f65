// Talvoro's headless server against the official SDK's streamable HTTP server, in one run on
// loopback: the time from the start of the process to its first answered /health (median of five
// starts; Talvoro on the demo desktop with its OCR engines), requests per second and p50/p99
// latency of tools/list (the same 26 definitions on both) and of a trivial tools/call (`status`)
// at 1 and 32 concurrent sessions, and each server's peak memory.
//
//   NODE_PATH=.deps/npm/node_modules node bench/mcp_http_bench.mjs [seconds per figure]
import { spawn } from 'node:child_process';
import { Worker } from 'node:worker_threads';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');
const bin = process.env.TALVORO_BIN ?? path.join(repo, 'build/app/talvoro');
const seconds = Number(process.argv[2] ?? 5);

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function waitFor(stream, re) {
  return new Promise((resolve, reject) => {
    let text = '';
    const t = setTimeout(() => reject(new Error(`server did not start: ${text}`)), 15000);
    stream.on('data', (d) => {
      text += d;
      if (re.test(text)) { clearTimeout(t); resolve(); }
    });
  });
}

const peakKb = (pid) => Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

async function startTalvoro() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoro-bench-'));
  const port = await freePort();
  const child = spawn(bin, [], { env: { ...process.env, TALVORO_ROOT: root, APPDATA: root, TALVORO_PORT: String(port) },
    stdio: ['ignore', 'ignore', 'pipe'] });
  await waitFor(child.stderr, /talvoro\.exe on/);
  return { name: 'talvoro', child, port, key: fs.readFileSync(path.join(root, '.mcp_key'), 'utf8') };
}

// Talvoro's own tool definitions, for the reference server to list the same.
async function talvoroTools(server) {
  const headers = { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream',
    Authorization: `Bearer ${server.key}` };
  const url = `http://127.0.0.1:${server.port}/mcp`;
  const init = await fetch(url, { method: 'POST', headers, body: JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }) });
  await init.text();
  headers['Mcp-Session-Id'] = init.headers.get('mcp-session-id');
  const list = await fetch(url, { method: 'POST', headers, body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/list' }) });
  const data = (await list.text()).split('\n').filter((l) => l.startsWith('data: {')).map((l) => JSON.parse(l.slice(6)));
  return data[0].result.tools;
}

async function startSdk(tools) {
  const port = await freePort();
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'sdk-bench-')), 'tools.json');
  fs.writeFileSync(file, JSON.stringify(tools));
  const child = spawn(process.execPath, [path.join(here, 'sdk_server.mjs'), String(port), file], { stdio: ['ignore', 'ignore', 'pipe'] });
  await waitFor(child.stderr, /sdk server on/);
  return { name: 'sdk', child, port, key: '' };
}

async function measure(server, method, sessions) {
  const workers = Math.min(sessions, 8);
  const share = Array.from({ length: workers }, (_, i) => Math.floor(sessions / workers) + (i < sessions % workers ? 1 : 0));
  const results = await Promise.all(share.map((n) => new Promise((resolve, reject) => {
    const w = new Worker(path.join(here, 'load_worker.mjs'),
      { workerData: { port: server.port, key: server.key, sessions: n, method, durationMs: seconds * 1000 } });
    w.on('message', resolve);
    w.on('error', reject);
  })));
  const latencies = results.flatMap((r) => r.latencies).sort((a, b) => a - b);
  const pick = (q) => latencies[Math.min(latencies.length - 1, Math.floor(q * latencies.length))];
  return { rps: latencies.length / seconds, p50: pick(0.5), p99: pick(0.99), errors: results.reduce((s, r) => s + r.errors, 0) };
}

// From the spawn to the first /health answer, probing every 2 ms.
async function startToHealth(spawnServer) {
  const times = [];
  for (let i = 0; i < 5; ++i) {
    const port = await freePort();
    const t0 = performance.now();
    const child = spawnServer(port);
    for (;;) {
      try {
        const r = await fetch(`http://127.0.0.1:${port}/health`);
        await r.text();
        if (r.status === 200) break;
      } catch { }
      await new Promise((r) => setTimeout(r, 2));
    }
    times.push(performance.now() - t0);
    child.kill('SIGKILL');
  }
  times.sort((a, b) => a - b);
  return times[2];
}

const startRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoro-bench-start-'));
const firstHealth = {
  talvoro: await startToHealth((port) => spawn(bin, [], { env: { ...process.env, TALVORO_ROOT: startRoot,
    APPDATA: startRoot, TALVORO_PORT: String(port) }, stdio: 'ignore' })),
};

const talvoro = await startTalvoro();
const servers = [talvoro, await startSdk(await talvoroTools(talvoro))];
const toolsFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'sdk-bench-')), 'tools.json');
fs.writeFileSync(toolsFile, JSON.stringify(await talvoroTools(talvoro)));
firstHealth.sdk = await startToHealth((port) => spawn(process.execPath, [path.join(here, 'sdk_server.mjs'),
  String(port), toolsFile], { stdio: 'ignore' }));
const rows = [];
try {
  for (const method of ['tools/list', 'tools/call']) {
    for (const sessions of [1, 32]) {
      for (const server of servers) {
        const m = await measure(server, method, sessions);
        rows.push({ server: server.name, method, sessions, ...m });
      }
    }
  }
} finally {
  const memory = servers.map((s) => ({ server: s.name, peakMiB: peakKb(s.child.pid) / 1024 }));
  for (const s of servers) s.child.kill('SIGKILL');
  console.log('server   method      sessions      req/s   p50 ms   p99 ms  errors');
  for (const r of rows) {
    console.log(`${r.server.padEnd(8)} ${r.method.padEnd(11)} ${String(r.sessions).padStart(8)} ${r.rps.toFixed(0).padStart(10)}` +
      ` ${r.p50.toFixed(3).padStart(8)} ${r.p99.toFixed(3).padStart(8)} ${String(r.errors).padStart(7)}`);
  }
  for (const m of memory) console.log(`${m.server.padEnd(8)} peak memory ${m.peakMiB.toFixed(1)} MiB`);
  for (const [name, ms] of Object.entries(firstHealth))
    console.log(`${name.padEnd(8)} start to first /health ${ms.toFixed(1)} ms`);
}
