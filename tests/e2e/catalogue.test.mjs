// The tool catalogue as the official SDK client sees it: all 26 tools with the exact names,
// descriptions and input schemas of the hand-written listing, and argument errors of tools/call.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { require, bin, startServer, serverEnv, connectClient } from './support.mjs';

const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const here = path.dirname(fileURLToPath(import.meta.url));
const golden = JSON.parse(fs.readFileSync(path.join(here, '../../app/tests/data/tools_list.json'), 'utf8'));

let server;
let client;
before(async () => {
  server = await startServer();
  client = await connectClient(server.url, server.key, 'e2e-catalogue');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

test('the client lists the 26 tools exactly as the hand-written listing has them', async () => {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 26);
  assert.deepEqual(tools.map((t) => Object.keys(t)), golden.map(() => ['name', 'description', 'inputSchema']));
  assert.deepEqual(tools, golden);
  // Member order of each schema, which deepEqual does not look at.
  assert.deepEqual(tools.map((t) => JSON.stringify(t.inputSchema)), golden.map((t) => JSON.stringify(t.inputSchema)));
});

test('through talvoro bridge the listing and the order of arguments are the same', async () => {
  const bridged = new Client({ name: 'e2e-catalogue-bridge', version: '1.0.0' });
  await bridged.connect(new StdioClientTransport({
    command: bin, args: ['bridge'], env: serverEnv(server.root, server.port), stderr: 'pipe',
  }));
  const { tools } = await bridged.listTools();
  assert.deepEqual(tools.map((t) => JSON.stringify(t)), golden.map((t) => JSON.stringify(t)));
  await assert.rejects(bridged.callTool({ name: 'wait', arguments: { gone: 2, timeout: 'x' } }),
    (e) => e.code === -32602 && e.message.endsWith('invalid type: integer `2`, expected a boolean'));
  await bridged.close();
});

test('arguments are read strictly, in the order the call gives them', async () => {
  const cases = [
    [{ name: 'wait', arguments: { timeout: 'x', gone: 2 } }, 'invalid type: string "x", expected f64'],
    [{ name: 'wait', arguments: { gone: 2, timeout: 'x' } }, 'invalid type: integer `2`, expected a boolean'],
    [{ name: 'notify_user', arguments: {} }, 'missing field `message`'],
    [{ name: 'notify_user' }, 'missing field `message`'],
    [{ name: 'screen', arguments: { since: 5.5 } }, 'invalid type: floating point `5.5`, expected i64'],
  ];
  for (const [params, text] of cases) {
    await assert.rejects(client.callTool(params), (e) => {
      assert.equal(e.code, -32602);
      assert.ok(e.message.endsWith(`failed to deserialize parameters: ${text}`), e.message);
      return true;
    });
  }
});

test('the arguments of a tool without a record are never read', async () => {
  const result = await client.callTool({ name: 'windows', arguments: { since: 'no', x: [1, { y: null }] } });
  assert.ok(Array.isArray(result.content));
});
