// What a user's machine or an agent may hand the server that it never expected: files of the
// program's names that are folders or pipes, the authorization scheme in another case, and huge
// values that come back in error texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { bin, tempRoot, freePort, serverEnv, waitForLine, startServer, connectClient } from './support.mjs';

const mkfifo = (file) => execFileSync('mkfifo', [file]);

test('a folder or a pipe under the key\'s or the settings\' name neither stops nor holds a start', { timeout: 120000 }, async () => {
  const cases = [
    ['a folder named .mcp_key', (root) => fs.mkdirSync(path.join(root, '.mcp_key'))],
    ['a pipe named .mcp_key', (root) => mkfifo(path.join(root, '.mcp_key'))],
    ['a folder named settings.json', (root) => fs.mkdirSync(path.join(root, 'Talvoro', 'settings.json'), { recursive: true })],
    ['a pipe named settings.json', (root) => {
      fs.mkdirSync(path.join(root, 'Talvoro'));
      mkfifo(path.join(root, 'Talvoro', 'settings.json'));
    }],
  ];
  for (const [name, make] of cases) {
    const root = tempRoot('talvoro-odd-');
    make(root);
    const port = await freePort();
    const child = spawn(bin, [], { env: serverEnv(root, port), stdio: ['ignore', 'ignore', 'pipe'] });
    try {
      await waitForLine(child.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp/, 15000);
      const health = await fetch(`http://127.0.0.1:${port}/health`);
      assert.equal(health.status, 200, name);
    } finally {
      child.kill('SIGKILL');
    }
    fs.writeFileSync(path.join(root, '.claude.json'), '{}');
    const install = spawnSync(bin, ['clients', 'install', 'claude_code'], {
      env: { ...serverEnv(root, port), USERPROFILE: root }, encoding: 'utf8', timeout: 15000,
    });
    assert.equal(install.signal, null, `${name}: clients install was held or killed`);
    if (name === 'a folder named .mcp_key') {
      // No key can be stored there: no entry is written with a key the server would refuse.
      assert.equal(install.status, 1, `${name}: ${install.stdout}${install.stderr}`);
      assert.match(install.stdout, /"error":"the access key could not be stored in .*\.mcp_key: no client can connect until it can"/, name);
      assert.equal(fs.readFileSync(path.join(root, '.claude.json'), 'utf8'), '{}', name);
      continue;
    }
    assert.equal(install.status, 0, `${name}: ${install.stdout}${install.stderr}`);
    assert.match(install.stdout, /"status":"on"/, name);
  }
});

test('the authorization scheme is read in any case, the key exactly', async () => {
  const server = await startServer();
  try {
    const initialize = (authorization) => fetch(server.url, {
      method: 'POST',
      headers: { Authorization: authorization, 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'e2e', version: '1' } } }),
    });
    for (const scheme of ['Bearer', 'bearer', 'BEARER']) assert.equal((await initialize(`${scheme} ${server.key}`)).status, 200, scheme);
    assert.equal((await initialize(`Bearer ${server.key.toUpperCase()}`)).status, 401);
  } finally {
    await server.stop();
  }
});

test('a huge value of the agent\'s comes back cut in every error text', { timeout: 120000 }, async () => {
  const server = await startServer();
  const client = await connectClient(server.url, server.key, 'e2e-echo');
  const big = 'Ж'.repeat(50000);  // 100,000 bytes
  const calls = [
    ['click', { target: big }], ['click', { query: big }], ['click', { x: big, y: 1 }],
    ['type_text', { text: 'a', target: big }], ['type_text', { text: 'a', query: big }],
    ['press', { keys: big }], ['press', { keys: `ctrl+${big}` }], ['press', { keys: 'a', window: big }],
    ['scroll', { target: big }], ['scroll', { query: big }],
    ['drag', { from_target: big, to_target: big }], ['move_mouse', { target: big }],
    ['screen', { window: big }], ['screen', { filter: big }], ['screen', { scope: big }], ['screen', { region: big }],
    ['read_text', { window: big }], ['read_text', { target: big }], ['read_text', { region: big }],
    ['screenshot', { window: big }], ['screenshot', { target: big }], ['screenshot', { region: big }],
    ['wait', { text: big, timeout: 0.2 }], ['wait', { window: big, timeout: 0.2 }],
    ['menu', { path: big }], ['menu', { path: 'File', window: big }],
    ['ui_action', { target: '2.4', action: big }], ['ui_action', { query: big }],
    ['activate_window', { window: big }], ['highlight', { target: big }],
    ['do', { steps: [{ [big]: 1 }] }], ['do', { steps: [{ click: big }] }],
    ['recipe', { app: big, name: 'x' }], ['recipe', { app: 'notepad.exe', name: big }],
    ['app_notes', { app: big }], ['label_icons', { labels: { [big]: 'x' } }], ['open', { target: big }],
    ['show_answer', { text: 'x', images: [big] }], ['show_answer', { text: 'x', images: [`http://${big}/a.png`] }],
    ['save_recipe', { app: big, name: 'x', steps: [{ click: 'a' }] }], ['save_recipe', { app: big, name: 'x' }],
    ['save_recipe', { app: 'notepad.exe', name: big, steps: [{ click: 'a' }] }],
    ['save_recipe', { app: 'notepad.exe', name: big }],
    ['save_recipe', { app: 'notepad.exe', name: 'x', steps: [{ click: 'a' }], about: big }],
    ['save_app_notes', { app: big, text: 'x' }], ['open', { target: 'notes.txt', app: big }],
    ['label_icons', { labels: Object.fromEntries(Array.from({ length: 10000 }, (_, i) => [`9.v${i}`, 'x'])) }],
  ];
  const long = [];
  try {
    for (const [name, args] of calls) {
      const result = await client.callTool({ name, arguments: args }).catch((error) => ({ content: [{ text: String(error.message) }] }));
      const text = result.content.map((c) => c.text ?? '').join('');
      // The fixed wording of the longest answers stays far under this; the value alone is 100 kB.
      if (Buffer.byteLength(text) > 3000) long.push(`${name} ${Object.keys(args)}: ${Buffer.byteLength(text)} bytes: ${text.slice(0, 120)}`);
    }
  } finally {
    await client.close();
    await server.stop();
  }
  assert.deepEqual(long, []);
});

// A session lives as long as its client: what it keeps of the client's name is what the server
// holds for it all that time. AddressSanitizer's quarantine keeps freed blocks, so the server's
// memory says nothing of what it keeps there.
const sanitized = /libasan/.test(execFileSync('ldd', [bin], { encoding: 'utf8' }));
test('a client\'s name of megabytes is kept as its start', {
  timeout: 120000, skip: sanitized && 'the sanitizer\'s quarantine keeps freed memory',
}, async () => {
  const server = await startServer();
  const rss = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${server.child.pid}/status`, 'utf8'))[1]) * 1024;
  const initialize = async (name) => {
    const response = await fetch(server.url, {
      method: 'POST',
      headers: { Authorization: `Bearer ${server.key}`, 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name, version: '1' } } }),
    });
    assert.equal(response.status, 200);
    await response.text();
  };
  try {
    const name = 'Z'.repeat(4_000_000);
    // The first few large requests size the buffers and heap arenas every later one reuses: the
    // second still grows the server by tens of megabytes, the ones after it by nothing.
    for (let i = 0; i < 4; ++i) await initialize(name);
    const before = rss();
    for (let i = 0; i < 24; ++i) await initialize(name);
    // 24 whole names would hold 96 MB.
    const grown = rss() - before;
    assert.ok(grown < 32 * 1024 * 1024, `the server grew by ${(grown / 1048576).toFixed(1)} MiB`);
  } finally {
    await server.stop();
  }
});
