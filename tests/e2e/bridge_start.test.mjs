// `talvoro bridge` with no server on its port starts a headless server itself and then relays.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { require, bin, tempRoot, serversUsing, freePort, serverEnv } from './support.mjs';

const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

async function stopAll(root) {
  for (let i = 0; i < 50; ++i) {
    const pids = serversUsing(root);
    if (pids.length === 0) return;
    for (const pid of pids) { try { process.kill(pid, i < 25 ? 'SIGINT' : 'SIGKILL'); } catch { } }
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('bridge starts a headless server when none answers', { timeout: 60000 }, async () => {
  const root = tempRoot();
  const port = await freePort();
  try {
    const transport = new StdioClientTransport({ command: bin, args: ['bridge'], env: serverEnv(root, port), stderr: 'pipe' });
    let stderr = '';
    transport.stderr?.on('data', (d) => { stderr += d; });
    const client = new Client({ name: 'e2e-bridge-start', version: '1.0.0' });
    await client.connect(transport);
    const { tools } = await client.listTools();
    assert.ok(Array.isArray(tools));
    await client.close();
    assert.equal(stderr, '');
    const health = await (await fetch(`http://127.0.0.1:${port}/health`)).json();
    assert.equal(health.app, 'talvoro');
    assert.equal(serversUsing(root).length, 1);
  } finally {
    await stopAll(root);
  }
});
