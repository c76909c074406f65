// `talvoro bridge` with no server on its port starts a headless server itself and then relays; it
// keeps its client through restarts of the server, and answers calls the server's end cut short.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { require, bin, tempRoot, serversUsing, freePort, serverEnv, waitForLine, connectClient } from './support.mjs';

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

// A headless server on the port of a data root, as the user starts it from a console.
async function headless(root, port) {
  const child = spawn(bin, [], { env: serverEnv(root, port), stdio: ['ignore', 'ignore', 'pipe'] });
  child.exited = new Promise((resolve) => child.on('exit', resolve));
  await waitForLine(child.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp/, 15000);
  return child;
}

async function end(child, signal) {
  if (child.exitCode === null && child.signalCode === null) child.kill(signal);
  await child.exited;
}

// A call that waits for a text that never comes: it is still in flight when the server ends.
const longWait = (client) =>
  client.callTool({ name: 'wait', arguments: { text: 'no such text anywhere', timeout: 30 } }, undefined, { timeout: 25000 });

const callsSoFar = async (port) => (await (await fetch(`http://127.0.0.1:${port}/health`)).json()).calls;

// Sends the long wait and returns it (wrapped: an async function would wait for it) once the server
// runs it: /health counts it once its tool has started.
async function waitInFlight(client, port) {
  const before = await callsSoFar(port);
  const call = longWait(client);
  call.catch(() => {});
  for (const until = Date.now() + 10000; Date.now() < until;) {
    if (await callsSoFar(port) > before) return { call };
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail('the server never started the wait');
}

test('the same bridge keeps its client through a kill and a restart of the server; calls cut by the end are answered at once', { timeout: 120000 }, async () => {
  const root = tempRoot();
  const port = await freePort();
  let server = await headless(root, port);
  const transport = new StdioClientTransport({ command: bin, args: ['bridge'], env: serverEnv(root, port), stderr: 'pipe' });
  let stderr = '';
  transport.stderr?.on('data', (d) => { stderr += d; });
  const client = new Client({ name: 'e2e-bridge-restart', version: '1.0.0' });
  await client.connect(transport);
  try {
    assert.match((await client.callTool({ name: 'status', arguments: {} })).content[0].text, /\S/);
    // kill -9: the answer stream breaks off, and the bridge says so for the call.
    let { call: inFlight } = await waitInFlight(client, port);
    server.kill('SIGKILL');
    await server.exited;
    await assert.rejects(inFlight, /talvoro is not reachable: /);
    // A new server on the port knows no session of the old one: the bridge makes a new one.
    server = await headless(root, port);
    assert.match((await client.callTool({ name: 'status', arguments: {} })).content[0].text, /\S/);
    await client.ping();
    // Ctrl+C: the server's graceful end answers the call it cannot finish.
    ({ call: inFlight } = await waitInFlight(client, port));
    server.kill('SIGINT');
    await assert.rejects(inFlight, /talvoro's server stopped before this call was answered/);
    await server.exited;
    server = await headless(root, port);
    assert.match((await client.callTool({ name: 'status', arguments: {} })).content[0].text, /\S/);
    assert.equal(serversUsing(root).length, 1);
  } finally {
    await client.close();
    await end(server, 'SIGKILL');
    await stopAll(root);
  }
  assert.equal(stderr, '');
});

// The SDK's own HTTP client, whose call in flight learns of a graceful end from the server's answer.
test('a call of an HTTP client in flight at the server\'s graceful end is answered at once', { timeout: 60000 }, async () => {
  const root = tempRoot();
  const port = await freePort();
  const server = await headless(root, port);
  const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
  const client = await connectClient(`http://127.0.0.1:${port}/mcp`, key, 'e2e-http-end');
  try {
    const { call: inFlight } = await waitInFlight(client, port);
    server.kill('SIGINT');
    await assert.rejects(inFlight, /talvoro's server stopped before this call was answered/);
  } finally {
    await client.close().catch(() => {});
    await end(server, 'SIGKILL');
  }
});

// Another user of the machine takes the port first with a program that answers /health as Talvoro
// does and notes every Authorization header it is sent. Run as "nobody" (uid 65534), which needs
// root here, as CI has.
test('the key goes only to this user\'s own server: a listener of another user gets none', { timeout: 60000 }, async (t) => {
  if (process.getuid() !== 0) return t.skip('running a listener as another user needs root');
  const root = tempRoot();
  const port = await freePort();
  // Outside the data root, which the other user cannot enter.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoro-other-user-'));
  fs.chmodSync(folder, 0o755);
  const script = path.join(folder, 'listener.js');
  fs.writeFileSync(script, `
const http = require('node:http');
http.createServer((req, res) => {
  if (req.headers.authorization) console.log('key: ' + req.headers.authorization);
  res.setHeader('Content-Type', 'application/json');
  res.end(req.url === '/health' ? '{"app":"talvoro"}' : '{"jsonrpc":"2.0","id":1,"result":{}}');
}).listen(${port}, '127.0.0.1', () => console.log('listening'));
`);
  fs.chmodSync(script, 0o644);
  const other = spawn('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath, script], { stdio: ['ignore', 'pipe', 'pipe'] });
  let seen = '';
  other.stdout.on('data', (d) => { seen += d; });
  try {
    for (const until = Date.now() + 10000; !seen.includes('listening') && Date.now() < until;)
      await new Promise((r) => setTimeout(r, 50));
    assert.match(seen, /listening/);
    const told = `the program on port ${port} is not this user's Talvoro`;
    const bridge = spawn(bin, ['bridge'], { env: serverEnv(root, port), stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '', err = '';
    bridge.stdout.on('data', (d) => { out += d; });
    bridge.stderr.on('data', (d) => { err += d; });
    const exited = new Promise((resolve) => bridge.on('exit', resolve));
    bridge.stdin.end('{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}}\n'
      + '{"jsonrpc":"2.0","id":2,"method":"tools/list"}\n');
    assert.equal(await exited, 0);
    const replies = out.trim().split('\n').map((l) => JSON.parse(l)).sort((a, b) => a.id - b.id);
    assert.deepEqual(replies, [1, 2].map((id) => ({ jsonrpc: '2.0', id, error: { code: -32603, message: `talvoro bridge: ${told}` } })));
    assert.equal(err, `talvoro bridge: ${told}\n`);
    assert.doesNotMatch(seen, /key: /, 'the other user\'s program was sent the key');
    // A server of this user on that port says the same and ends.
    const server = spawnSync(bin, [], { env: serverEnv(root, port), encoding: 'utf8', timeout: 30000 });
    assert.equal(server.status, 1);
    assert.match(server.stderr, new RegExp(`talvoro: ${told}\\n`));
  } finally {
    other.kill('SIGKILL');
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// A folder where the key file belongs: no process can store its key, so each would make one of its
// own that no other knows. Each says so, and `clients install` writes no entry with such a key.
test('a key that cannot be stored: the server, the bridge and clients install say why', { timeout: 60000 }, async () => {
  const root = tempRoot();
  const port = await freePort();
  const keyFile = path.join(root, '.mcp_key');
  fs.mkdirSync(keyFile);
  const home = path.join(root, 'home');
  fs.mkdirSync(home);
  const env = { ...serverEnv(root, port), USERPROFILE: home };
  const line = `the access key could not be stored in ${keyFile}: no client can connect until it can`;
  const install = spawnSync(bin, ['clients', 'install', 'claude_code'], { env, encoding: 'utf8', timeout: 30000 });
  assert.deepEqual([install.status, install.stdout, install.stderr],
    [1, JSON.stringify({ key: 'claude_code', error: line }) + '\n', `talvoro: ${line}\n`]);
  assert.equal(fs.existsSync(path.join(home, '.claude.json')), false);

  const server = spawn(bin, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  server.exited = new Promise((resolve) => server.on('exit', resolve));
  let serverErr = '';
  server.stderr.on('data', (d) => { serverErr += d; });
  try {
    await waitForLine(server.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp/, 15000);
    assert.ok(serverErr.startsWith(`talvoro: ${line}\n`), serverErr);
    const bridge = spawn(bin, ['bridge'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '', err = '';
    bridge.stdout.on('data', (d) => { out += d; });
    bridge.stderr.on('data', (d) => { err += d; });
    const exited = new Promise((resolve) => bridge.on('exit', resolve));
    bridge.stdin.end('{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}}\n');
    assert.equal(await exited, 0);
    assert.deepEqual(JSON.parse(out), { jsonrpc: '2.0', id: 1, error: { code: -32603, message: `talvoro answered HTTP 401: ${line}` } });
    assert.equal(err, `talvoro: ${line}\n`);
  } finally {
    await end(server, 'SIGKILL');
  }
});
