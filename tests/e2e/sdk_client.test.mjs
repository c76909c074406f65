// The official TypeScript MCP client against the headless server: over streamable HTTP with the
// bearer key for each protocol version both sides speak, and through `talvoro bridge` over stdio.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { require, bin, startServer, serverEnv, clientVersions, askingFor } from './support.mjs';

const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

let server;
before(async () => { server = await startServer(); });
after(async () => { await server?.stop(); });

// Lists the tools and calls one: a real tool when the catalogue has `status`, else an unknown
// name, whose refusal is the dispatch's own answer.
async function listAndCall(client) {
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  assert.deepEqual(names, [...names].sort(), 'tools come in byte order of their names');
  if (names.length === 26) {
    assert.equal(names[0], 'activate_window');
    assert.equal(names[25], 'windows');
  }
  if (names.includes('status')) {
    const result = await client.callTool({ name: 'status', arguments: {} });
    assert.ok(Array.isArray(result.content));
  } else {
    await assert.rejects(client.callTool({ name: 'no_such_tool', arguments: {} }),
      (e) => e.code === -32602 && /tool not found/.test(e.message));
  }
  return names;
}

for (const version of clientVersions) {
  test(`streamable HTTP client negotiates ${version}, lists tools and calls one`, async () => {
    const transport = askingFor(new StreamableHTTPClientTransport(new URL(server.url), {
      requestInit: { headers: { Authorization: `Bearer ${server.key}` } },
    }), version);
    const client = new Client({ name: 'e2e-http', version: '1.0.0' });
    await client.connect(transport);
    assert.equal(transport.protocolVersion, version);
    assert.deepEqual(client.getServerVersion(), { name: 'talvoro', version: '0.1.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.equal(client.getInstructions().length, 87);
    await client.ping();
    await listAndCall(client);
    await transport.terminateSession();
    await client.close();
  });
}

// A client that offers the newer protocol is answered 2025-11-25 and then speaks that version:
// ping answers as it does there.
test('a client offering 2026-07-28 works with the version it was given', async () => {
  const transport = askingFor(new StreamableHTTPClientTransport(new URL(server.url), {
    requestInit: { headers: { Authorization: `Bearer ${server.key}` } },
  }), '2026-07-28');
  const client = new Client({ name: 'e2e-newer', version: '1.0.0' });
  await client.connect(transport);
  assert.equal(transport.protocolVersion, '2025-11-25');
  assert.deepEqual(await client.ping(), {});
  const { tools } = await client.listTools();
  assert.ok(tools.length > 0);
  await transport.terminateSession();
  await client.close();
});

test('a client without the key is refused with 401', async () => {
  const transport = new StreamableHTTPClientTransport(new URL(server.url));
  const client = new Client({ name: 'e2e-nokey', version: '1.0.0' });
  await assert.rejects(client.connect(transport), (e) => /401/.test(String(e.message ?? e)) || e.code === 401);
});

test('stdio client through talvoro bridge reaches the running server', async () => {
  const transport = new StdioClientTransport({
    command: bin, args: ['bridge'], env: serverEnv(server.root, server.port), stderr: 'pipe',
  });
  const client = new Client({ name: 'e2e-bridge', version: '1.0.0' });
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: 'talvoro', version: '0.1.0' });
  await client.ping();
  await listAndCall(client);
  await client.close();
});
