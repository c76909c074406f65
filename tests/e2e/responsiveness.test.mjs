// The server stays responsive whatever a scan does: while a recognition of the stand-in's
// scripted OCR is held inside a `screen` call's scan, /health, `status`, `tools/list` and a new
// session's initialize are answered on other sessions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { callText, connectClient, startServer, tempRoot } from './support.mjs';

async function until(condition, what) {
  for (let i = 0; i < 3000; ++i) {
    if (condition()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`never: ${what}`);
}

test('a held recognition inside a scan holds up nothing else', async () => {
  const root = tempRoot();
  const hold = path.join(root, 'ocr-hold');
  fs.writeFileSync(hold, '');
  const scene = path.join(root, 'scene.json');
  fs.writeFileSync(scene, JSON.stringify({
    ocr_script: { lines: ['Quarterly report ready'], held_while: hold },
    windows: [{ id: 'viewer', title: 'Viewer', class: 'ViewerWindow', pid: 4100, exe: 'C:\\Apps\\viewer.exe',
      rect: [100, 100, 900, 700], fill: '#FFFFFF' }],
    foreground: 'viewer',
  }));
  const server = await startServer({ root, env: { TALVORO_SIM_SCENE: scene } });
  const reader = await connectClient(server.url, server.key, 'reader');
  const other = await connectClient(server.url, server.key, 'other');
  try {
    let answered = false;
    const reading = callText(reader, 'screen', { ocr: true }).then((text) => { answered = true; return text; });
    await until(() => fs.readFileSync(hold, 'utf8').includes('held'), 'the scan reached its OCR');

    const health = await fetch(`http://127.0.0.1:${server.port}/health`);
    assert.equal(health.status, 200);
    assert.equal((await health.json()).app, 'talvoro');
    const status = JSON.parse(await callText(other, 'status'));
    assert.equal(typeof status.ocr, 'string');
    assert.ok('capture' in status);
    assert.equal((await other.listTools()).tools.length, 26);
    const late = await connectClient(server.url, server.key, 'late');
    await late.close();
    assert.equal(answered, false, 'the recognition was still held while the others were answered');

    fs.unlinkSync(hold);
    assert.match(await reading, /Quarterly report ready/);
  } finally {
    await reader.close();
    await other.close();
    await server.stop();
  }
});

// The session cap makes room only with sessions that wait for nothing: a `wait` in flight is
// answered however many clients come meanwhile.
test('300 sessions opened during a wait leave the wait to answer', async () => {
  const server = await startServer();
  const waiter = await connectClient(server.url, server.key, 'waiter');
  try {
    const waiting = callText(waiter, 'wait', { text: 'never shown anywhere', timeout: 4 });
    const headers = { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream',
      Authorization: `Bearer ${server.key}` };
    const initialize = JSON.stringify({ jsonrpc: '2.0', id: 0, method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'crowd', version: '1' } } });
    const opened = [];
    for (let i = 0; i < 300; ++i) {
      const r = await fetch(server.url, { method: 'POST', headers, body: initialize });
      await r.text();
      opened.push(r.status);
    }
    assert.deepEqual([...new Set(opened)], [200]);
    assert.match(await waiting, /^TIMEOUT: «never shown anywhere» did not appear within 4 s/);
    assert.match(await callText(waiter, 'status'), /^\{"capture":/);
  } finally {
    await waiter.close();
    await server.stop();
  }
});
