// A 3 MB request body read by the server: the round trip of one JSON-RPC ping whose params carry
// 3,000,000 bytes, natively and with the Windows build under Wine (reads of at least 64 KiB; with
// small reads Wine's per-call cost made it seconds). Median of a few rounds.
//
//   node bench/mcp_body_bench.mjs [rounds]   (TALVORO_EXE names the Windows build; default
//                                             build-win/app/talvoro.exe; absent: native only)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');
const bin = process.env.TALVORO_BIN ?? path.join(repo, 'build/app/talvoro');
const exe = process.env.TALVORO_EXE ?? path.join(repo, 'build-win/app/talvoro.exe');
const rounds = Number(process.argv[2] ?? 5);

const freePort = () => new Promise((resolve) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});

function waitFor(stream, re, ms) {
  return new Promise((resolve, reject) => {
    let text = '';
    const t = setTimeout(() => reject(new Error(`server did not start: ${text}`)), ms);
    stream.on('data', (d) => {
      text += d;
      if (re.test(text)) { clearTimeout(t); resolve(); }
    });
  });
}

async function start(wine) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoro-body-bench-'));
  const port = await freePort();
  const env = { ...process.env, TALVORO_PORT: String(port), APPDATA: root,
    TALVORO_ROOT: wine ? 'Z:' + root.replaceAll('/', '\\') : root };
  const child = wine
    ? spawn(path.join(repo, 'scripts/wine-run'), [exe], { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] })
    : spawn(bin, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  await waitFor(child.stderr, /talvoro\.exe on/, 120000);
  const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
  const stop = () => { try { process.kill(wine ? -child.pid : child.pid, 'SIGKILL'); } catch { } };
  return { port, key, stop };
}

async function roundTrips(server) {
  const url = `http://127.0.0.1:${server.port}/mcp`;
  const headers = { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream',
    Authorization: `Bearer ${server.key}` };
  const init = await fetch(url, { method: 'POST', headers, body: JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'initialize',
    params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } }) });
  await init.text();
  headers['Mcp-Session-Id'] = init.headers.get('mcp-session-id');
  const body = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping', params: { pad: 'p'.repeat(3_000_000) } });
  const times = [];
  for (let i = 0; i < rounds; ++i) {
    const t0 = performance.now();
    const r = await fetch(url, { method: 'POST', headers, body });
    const text = await r.text();
    times.push(performance.now() - t0);
    if (r.status !== 200 || !text.includes('"result":{}')) throw new Error(`ping failed: ${r.status} ${text.slice(0, 200)}`);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], best: times[0], bytes: Buffer.byteLength(body) };
}

const runs = [['native', false]];
if (fs.existsSync(exe)) runs.push(['Windows build under Wine', true]);
for (const [name, wine] of runs) {
  const server = await start(wine);
  try {
    const m = await roundTrips(server);
    console.log(`${name.padEnd(26)} ${m.bytes} bytes: median ${m.median.toFixed(1)} ms, best ${m.best.toFixed(1)} ms`);
  } finally {
    server.stop();
  }
}
