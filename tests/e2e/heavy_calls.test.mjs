// Picture-heavy calls under pressure on the demo desktop, from the official SDK client: more
// screenshots at once than run at a time are each answered, /health answers meanwhile, and
// screenshots whose clients hung up right after asking are dropped rather than all taken.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import os from 'node:os';
import { startServer, connectClient } from './support.mjs';

let server;
let client;
before(async () => {
  server = await startServer();
  client = await connectClient(server.url, server.key, 'e2e-heavy');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

const health = async () => {
  const r = await fetch(`http://127.0.0.1:${server.port}/health`);
  assert.equal(r.status, 200);
  return r.json();
};

// Two run at a time per logical processor (at least 4); three times as many are asked at once.
test('screenshots asked all at once beyond the line are each answered with a picture', async () => {
  const count = 3 * Math.max(4, 2 * os.availableParallelism());
  let asking = true;
  let answered = 0;
  const watch = (async () => {
    while (asking) {
      await health();
      ++answered;
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  const results = await Promise.all(Array.from({ length: count }, () =>
    client.callTool({ name: 'screenshot', arguments: { max_side: 640 } })));
  asking = false;
  await watch;
  for (const r of results) {
    assert.equal(r.isError ?? false, false, JSON.stringify(r.content));
    assert.deepEqual(r.content.map((c) => c.type), ['image', 'text']);
    assert.deepEqual([...Buffer.from(r.content[0].data, 'base64').subarray(0, 2)], [0xff, 0xd8]);
    assert.match(r.content[1].text, /^screenshot of 0,0\.\.1920,1080; /);
  }
  assert.ok(answered > 0, '/health answered while the screenshots ran');
});

// A request written on a connection of its own that is closed at once: its answer is never read.
function abandoned(sessionId, id) {
  const body = JSON.stringify({ jsonrpc: '2.0', id, method: 'tools/call', params: { name: 'screenshot', arguments: {} } });
  return new Promise((resolve) => {
    const socket = net.connect(server.port, '127.0.0.1', () => {
      socket.end(`POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nContent-Type: application/json\r\n` +
        `Accept: application/json, text/event-stream\r\nAuthorization: Bearer ${server.key}\r\n` +
        `Mcp-Session-Id: ${sessionId}\r\nMCP-Protocol-Version: 2025-06-18\r\n` +
        `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`, () => { socket.destroy(); resolve(); });
    });
    socket.on('error', resolve);
  });
}

test('screenshots whose clients hung up while they waited in line are dropped unrun', async () => {
  const sessionId = client.transport.sessionId;
  const before = (await health()).calls;
  await Promise.all(Array.from({ length: 200 }, (_, i) => abandoned(sessionId, 1000 + i)));
  // Until the calls that got to run have ended: the count unchanged for a second.
  let ran = (await health()).calls;
  for (let still = 0; still < 4;) {
    await new Promise((r) => setTimeout(r, 250));
    const now = (await health()).calls;
    still = now === ran ? still + 1 : 0;
    ran = now;
  }
  assert.ok(ran - before < 200, `${ran - before} of the 200 abandoned screenshots ran`);
  const r = await client.callTool({ name: 'screenshot', arguments: {} });
  assert.deepEqual(r.content.map((c) => c.type), ['image', 'text']);
});
