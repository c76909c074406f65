// The Windows program under Wine: talvoro.exe (headless) answers /health and lists tools to the
// official client, talking to it from Linux over loopback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { require, tempRoot, freePort, waitForLine } from './support.mjs';

const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const exe = path.join(repo, 'build-win/app/talvoro.exe');

function hasWine() {
  try { execFileSync('sh', ['-c', 'command -v wine && command -v xvfb-run'], { stdio: 'ignore' }); return true; } catch { return false; }
}

const skip = !hasWine() ? 'wine or xvfb-run is not installed: the Windows smoke run is skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: the Windows smoke run is skipped` : false;

test('talvoro.exe under Wine serves /health and tools/list', { skip, timeout: 120000 }, async () => {
  const root = tempRoot('talvoro-wine-');
  const port = await freePort();
  const env = { ...process.env, TALVORO_PORT: String(port), TALVORO_ROOT: 'Z:' + root.replaceAll('/', '\\') };
  delete env.DISPLAY;
  const child = spawn(path.join(repo, 'scripts/wine-run'), [exe], { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    await waitForLine(child.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp/, 90000);
    const health = await (await fetch(`http://127.0.0.1:${port}/health`)).json();
    assert.equal(health.app, 'talvoro');
    const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
    const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
      requestInit: { headers: { Authorization: `Bearer ${key}` } },
    });
    const client = new Client({ name: 'e2e-wine', version: '1.0.0' });
    await client.connect(transport);
    const { tools } = await client.listTools();
    assert.ok(Array.isArray(tools));
    await client.close();
  } finally {
    // The whole group: the wrapper script, xvfb-run, Xvfb and the Wine process it started.
    try { process.kill(-child.pid, 'SIGTERM'); } catch { }
    await new Promise((r) => setTimeout(r, 500));
    try { process.kill(-child.pid, 'SIGKILL'); } catch { }
  }
});
