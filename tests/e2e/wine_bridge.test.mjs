// talvoro.exe bridge under Wine, driven over its pipes by the SDK's stdio client: the bridge starts
// a headless copy, the window application takes the port over, then a plain server replaces that,
// and the same bridge process carries its client through all of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { require, tempRoot, freePort, startXvfb, stopGroup, winePath, waitForLine } from './support.mjs';

const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const exe = path.join(repo, 'build-win/app/talvoro.exe');
const wineRun = path.join(repo, 'scripts/wine-run');
const prefix = process.env.WINEPREFIX ?? process.env.TALVORO_WINEPREFIX ?? path.join(os.homedir(), '.cache/talvoro/wineprefix');

function has(command) {
  try { execFileSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' }); return true; } catch { return false; }
}

const skip = !has('wine') || !has('Xvfb') ? 'wine or Xvfb is not installed: skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: skipped` : false;

const wineEnv = { ...process.env, WINEPREFIX: prefix };

// What an earlier test left in the prefix's Wine server ends first: this test counts servers.
function freshWineServer() {
  if (spawnSync('wineserver', ['-w'], { env: wineEnv, timeout: 60000 }).status !== 0) {
    spawnSync('wineserver', ['-k'], { env: wineEnv, timeout: 10000 });
    spawnSync('wineserver', ['-w'], { env: wineEnv, timeout: 10000 });
  }
}

const text = async (client, name, args = {}) => (await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 })).content[0].text;

// A call that waits for a text that never comes: it is still in flight when the server ends.
const longWait = (client) =>
  client.callTool({ name: 'wait', arguments: { text: 'no such text anywhere', timeout: 60 } }, undefined, { timeout: 55000 });

test('under Wine one bridge keeps its client through the take-over and a restart of the server', { skip, timeout: 600000 }, async () => {
  const root = tempRoot('talvoro-wine-bridge-');
  const x = await startXvfb();
  let app, headless, client;
  try {
    freshWineServer();
    const port = await freePort();
    const env = { ...process.env, DISPLAY: x.display, TALVORO_PORT: String(port), TALVORO_ROOT: winePath(root), TALVORO_THEME: 'light', TALVORO_LANG: 'en' };
    const transport = new StdioClientTransport({ command: wineRun, args: [exe, 'bridge'], env, stderr: 'pipe' });
    let stderr = '';
    transport.stderr?.on('data', (d) => { stderr += d; });
    client = new Client({ name: 'e2e-wine-bridge', version: '1.0.0' });
    // The bridge finds no server and starts a headless copy, which takes a while under Wine.
    await client.connect(transport, { timeout: 120000 });
    assert.match(await text(client, 'status'), /\S/);

    // The window application takes the port over while a call waits in the copy: the copy answers it.
    const cut = assert.rejects(longWait(client), /talvoro's server stopped before this call was answered/);
    await new Promise((r) => setTimeout(r, 2000));
    app = spawn(wineRun, [exe, 'app'], { env, detached: true, stdio: 'ignore' });
    await cut;
    // The same client, through a new session, sees the window application's own window.
    let map = '';
    for (const until = Date.now() + 120000; !/"Talvoro"/.test(map) && Date.now() < until;) {
      try { map = await text(client, 'screen'); } catch { await new Promise((r) => setTimeout(r, 1000)); }
    }
    assert.match(map, /(^|\n)w\d+ "Talvoro" /);

    // A plain restart: the window application is killed, a headless server takes its place.
    await stopGroup(app);
    app = undefined;
    await assert.rejects(text(client, 'status'), /talvoro is not reachable: /);
    headless = spawn(wineRun, [exe], { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
    await waitForLine(headless.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp/, 120000);
    assert.match(await text(client, 'status'), /\S/);
    assert.equal(stderr, '');
  } finally {
    if (client) await client.close().catch(() => {});
    if (app) await stopGroup(app);
    if (headless) await stopGroup(headless);
    spawnSync('wineserver', ['-k'], { env: wineEnv, timeout: 10000 });
    x.stop();
  }
});
