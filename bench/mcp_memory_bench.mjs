// The server's memory under a request flood and in the idle minute after it: resident memory of
// the headless server before, right after a flood of tools/list on 32 sessions, and every 10 s of
// the 70 s after, with the requests served. What a session keeps for resumption is bounded, and
// freed memory goes back to the system.
//
//   NODE_PATH=.deps/npm/node_modules node bench/mcp_memory_bench.mjs [flood seconds] [idle seconds]
import { spawn } from 'node:child_process';
import { Worker } from 'node:worker_threads';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const bin = process.env.TALVORO_BIN ?? path.join(here, '..', 'build/app/talvoro');
const floodSeconds = Number(process.argv[2] ?? 20);
const idleSeconds = Number(process.argv[3] ?? 70);
const sessions = 32;

const freePort = () => new Promise((resolve) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = s.address();
    s.close(() => resolve(port));
  });
});
const rssMiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoro-memory-bench-'));
const port = await freePort();
const child = spawn(bin, [], { env: { ...process.env, TALVORO_ROOT: root, APPDATA: root, TALVORO_PORT: String(port) },
  stdio: ['ignore', 'ignore', 'pipe'] });
await new Promise((resolve) => child.stderr.on('data', (d) => { if (/talvoro\.exe on/.test(d)) resolve(); }));
const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
try {
  await sleep(2000);
  const before = rssMiB(child.pid);
  const workers = 8;
  const results = await Promise.all(Array.from({ length: workers }, () => new Promise((resolve, reject) => {
    const w = new Worker(path.join(here, 'load_worker.mjs'), { workerData: { port, key, sessions: sessions / workers,
      method: 'tools/list', durationMs: floodSeconds * 1000 } });
    w.on('message', resolve);
    w.on('error', reject);
  })));
  const served = results.reduce((s, r) => s + r.latencies.length, 0);
  const errors = results.reduce((s, r) => s + r.errors, 0);
  const after = rssMiB(child.pid);
  console.log(`before the flood      ${before.toFixed(1)} MiB`);
  console.log(`after ${floodSeconds} s of flood   ${after.toFixed(1)} MiB (${served} requests, ${(served / floodSeconds).toFixed(0)}/s, ${errors} errors)`);
  for (let t = 10; t <= idleSeconds; t += 10) {
    await sleep(10000);
    console.log(`${String(t).padStart(3)} s idle            ${rssMiB(child.pid).toFixed(1)} MiB`);
  }
  const peak = Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]) / 1024;
  console.log(`peak                  ${peak.toFixed(1)} MiB`);
} finally {
  child.kill('SIGKILL');
}
