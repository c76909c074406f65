// The program's own lines and exit codes: the headless server's start, its end on Ctrl+C, a port
// that is taken, and the one-shot modes of this build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { bin, startServer, serverEnv, tempRoot } from './support.mjs';

test('Ctrl+C ends the headless server normally', async () => {
  const server = await startServer();
  const health = await (await fetch(`http://127.0.0.1:${server.port}/health`)).json();
  assert.deepEqual(Object.keys(health).slice(-4), ['app', 'paused', 'readonly', 'calls']);
  assert.deepEqual(await server.stop(), { code: 0, signal: null });
});

test('a second server on a taken port ends with the bind error', async () => {
  const first = await startServer();
  try {
    const second = spawnSync(bin, [], { env: serverEnv(tempRoot(), first.port), encoding: 'utf8', timeout: 15000 });
    assert.equal(second.status, 1);
    assert.match(second.stderr, new RegExp(`^talvoro: port ${first.port}: .+ \\(os error \\d+\\)\\n$`));
  } finally {
    await first.stop();
  }
});

test('one-shot modes', () => {
  const run = (args) => spawnSync(bin, args, { env: serverEnv(tempRoot(), 1), encoding: 'utf8', timeout: 15000 });
  const xml = run(['task-xml', 'C:\\Talvoro\\talvoro.exe', 'logon']);
  assert.equal(xml.status, 0);
  assert.match(xml.stdout, /^<\?xml version="1\.0" encoding="UTF-16"\?>\n/);
  assert.match(xml.stdout, /<Command>C:\\Talvoro\\talvoro\.exe<\/Command>/);
  assert.match(xml.stdout, /<LogonTrigger>/);
  assert.doesNotMatch(run(['task-xml', 'x', 'other']).stdout, /<LogonTrigger>/);
  assert.equal(run(['spawn-detached']).status, 0);
  // No runtime library in the install root: the speech model cannot load, and says why.
  const whisper = run(['--whisper', 'model']);
  assert.equal(whisper.status, 1);
  assert.match(whisper.stderr, /^whisper: no (lib)?onnxruntime\S* was found beside the program or in its install folder\n$/);
  // The sample answer panel: a PNG for ".png", nothing at all for an extension no writer knows.
  const dir = tempRoot();
  for (const [name, written] of [['answer.png', true], ['answer.txt', false], ['answer', false]]) {
    const file = path.join(dir, name);
    const r = run(['--render-answer', file]);
    assert.equal(r.status, 0, name);
    assert.equal(r.stdout + r.stderr, '', name);
    assert.equal(fs.existsSync(file), written, name);
    if (written) assert.deepEqual([...fs.readFileSync(file).subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  }
});

test('the render modes\' demo key never opens the live server', async () => {
  const demo = 'demo_key_0123456789_abcdefghijklmnop';
  const server = await startServer({ env: { TALVORO_RENDER_DEMO: '1', TALVORO_DEMO_KEY: demo } });
  try {
    const ask = (key) => fetch(server.url.replace('/mcp', '/nothing'), { headers: { Authorization: `Bearer ${key}` } });
    assert.equal((await ask(demo)).status, 401);
    assert.equal((await ask(server.key)).status, 404);
    assert.notEqual(server.key, demo);
  } finally {
    await server.stop();
  }
});
