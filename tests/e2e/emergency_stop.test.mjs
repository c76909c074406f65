// Ctrl+Esc over the stand-in desktop's hooks, end to end: the headless server's first tool call
// starts the pill, which arms the emergency stop; a stop pauses the agent for every tool until a
// physical click on the pill resumes it.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, tempRoot, connectClient } from './support.mjs';

const root = tempRoot();
const feed = path.join(root, 'feed.jsonl');
const scene = path.join(root, 'scene.json');
fs.writeFileSync(feed, '');
fs.writeFileSync(scene, JSON.stringify({
  screen: { width: 1920, height: 1080, dpi: 96, work_area: [0, 0, 1920, 1040] },
  cursor: [100, 100],
  foreground: 'editor',
  processes: [{ pid: 2208, exe: 'C:\\Windows\\System32\\notepad.exe' }],
  windows: [{
    id: 'editor', class: 'Notepad', title: 'notes.txt - Notepad', pid: 2208, rect: [200, 100, 1200, 800],
    elements: [{ type: 'button', name: 'Save', rect: [220, 120, 300, 150], invoke: true }],
  }],
  feed,
}));

const paused = 'Error executing tool screen: PermissionError: talvoro is paused by the user (a click on the ' +
  'on-screen pill, or Resume in the Talvoro window, resumes). Wait for the user.';

let server;
let client;
before(async () => {
  server = await startServer({ root, env: { TALVORO_SIM_SCENE: scene } });
  client = await connectClient(server.url, server.key, 'e2e-stop');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const send = (...events) => fs.appendFileSync(feed, events.map((e) => JSON.stringify(e) + '\n').join(''));
async function health() {
  return (await fetch(`http://127.0.0.1:${server.port}/health`)).json();
}
// Feeds the events again and again until the health document says what is wanted.
async function feedUntil(events, want) {
  for (let i = 0; i < 50; ++i) {
    send(...events);
    await sleep(100);
    if (want(await health())) return true;
  }
  return false;
}
async function text(name, args = {}) {
  const r = await client.callTool({ name, arguments: args });
  return { isError: r.isError ?? false, text: r.content[0].text };
}

const ctrlEsc = [{ key: 162, down: true }, { key: 27, down: true }, { key: 27, down: false }, { key: 162, down: false }];
const pill = { x: 960, y: 990 };  // the middle of the pill's default place on this work area

test('Ctrl+Esc pauses the agent, the tools refuse after reading their arguments, a click on the pill resumes', async () => {
  assert.equal((await text('screen')).isError, false);
  assert.equal((await health()).paused, false);
  // Injected keys never stop the agent.
  send(...ctrlEsc.map((e) => ({ ...e, injected: true })));
  await sleep(300);
  assert.equal((await health()).paused, false);

  assert.ok(await feedUntil(ctrlEsc, (h) => h.paused), 'the pill arms Ctrl+Esc while the agent thinks');
  assert.deepEqual(await text('screen'), { isError: true, text: paused });
  assert.deepEqual(await text('screen', { since: 1 }), { isError: true, text: paused });
  assert.deepEqual(await text('click', { target: '1.1' }), { isError: true, text: paused.replace('tool screen', 'tool click') });
  assert.deepEqual(await text('read_text', {}), { isError: true, text: paused.replace('tool screen', 'tool read_text') });
  // The arguments are still read first.
  await assert.rejects(client.callTool({ name: 'screen', arguments: { limit: 'all' } }), /-32602/);
  await assert.rejects(client.callTool({ name: 'click', arguments: { x: 'left' } }), /-32602/);
  await assert.rejects(client.callTool({ name: 'read_text', arguments: { full: 'yes' } }), /-32602/);

  // The agent's own click on the pill does not resume it; the user's does.
  send({ mouse: 'move', ...pill }, { mouse: 'left_down', ...pill, injected: true }, { mouse: 'left_up', ...pill, injected: true });
  await sleep(400);
  assert.equal((await health()).paused, true);
  assert.ok(await feedUntil([{ mouse: 'move', ...pill }, { mouse: 'left_down', ...pill }, { mouse: 'left_up', ...pill }],
    (h) => !h.paused));
  const after = await text('screen');
  assert.equal(after.isError, false);
  assert.match(after.text, /notes\.txt - Notepad/);
});
