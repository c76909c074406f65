// The input guard on every road an agent takes, over MCP from the official SDK client against the
// headless server on stand-in desktops: a blocked game in front or under the cursor, the user's
// failsafe corner, and a batch its client cancelled.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, connectClient, callText, tempRoot } from './support.mjs';

const notepad = {
  file: 'Windows\\System32\\notepad.exe', app_path: true, shortcut: 'Notepad',
  title: '{document} - Notepad', class: 'Notepad', rect: [260, 160, 1360, 920],
  elements: [{ type: 'doc', name: 'Text Editor', value: '', rect: [268, 211, 1352, 890], focusable: true }],
};

// A game (blocked by the user's list) and an editor; a second monitor left of the main one.
function desk(foreground, cursor = [960, 540]) {
  return {
    screen: { width: 1920, height: 1080, dpi: 96, virtual: [-1280, 0, 1920, 1080] },
    shell: { programs: [notepad] },
    cursor,
    foreground,
    processes: [
      { pid: 4301, exe: 'C:\\Games\\Arena\\arena.exe' },
      { pid: 4302, exe: 'C:\\Program Files\\Writer\\writer.exe' },
    ],
    windows: [
      { id: 'writer', class: 'WriterWindow', title: 'Draft - Writer', pid: 4302, rect: [0, 0, 900, 700],
        elements: [{ type: 'edit', name: 'Text', value: '', rect: [10, 40, 890, 690], focusable: true, focus: true }] },
      { id: 'game', class: 'ArenaWindow', title: 'Arena', pid: 4301, rect: [0, 0, 1920, 1080] },
    ],
  };
}

async function serve(scene) {
  const root = tempRoot();
  const file = path.join(root, 'scene.json');
  fs.writeFileSync(file, JSON.stringify(scene));
  const server = await startServer({ root, env: { TALVORO_SIM_SCENE: file, TALVORO_LANG: 'en', TALVORO_OCR: 'off', TALVORO_BLOCK: 'arena.exe' } });
  const client = await connectClient(server.url, server.key, 'e2e-guard');
  return {
    call: (name, args) => callText(client, name, args),
    client,
    async stop() { await client.close(); await server.stop(); },
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('with a blocked game in front, open starts nothing in front, and only behind when asked', async () => {
  const s = await serve({ ...desk('game'), windows: [...desk('game').windows].reverse() });
  try {
    assert.equal(await s.call('open', { target: 'notepad' }),
      'ERROR Error executing tool open: Aborted: input refused: a blocked application (anti-cheat game) is in the foreground');
    assert.doesNotMatch(await s.call('windows'), /Notepad/);
    const behind = await s.call('open', { target: 'notepad', background: true });
    assert.match(behind, /^opened app '[^']*notepad\.exe' -> window w\d+ "Untitled - Notepad" \(behind the user's windows; act on it by id \/ query\)\n/);
  } finally {
    await s.stop();
  }
});

test('the wheel without a point asks the window under the cursor; the failsafe corner is the user\'s', async () => {
  // The cursor rests on the game, right of the editor in front.
  const s = await serve(desk('writer', [1400, 500]));
  try {
    assert.equal(await s.call('scroll', { amount: -3, observe: false }),
      'ERROR Error executing tool scroll: Aborted: input refused: target point belongs to a blocked application');
    assert.equal(await s.call('scroll', { x: 400, y: 300, amount: -3, observe: false }), 'scrolled -3');

    // The corner of the whole virtual screen, on the monitor left of the main one.
    const corner = (tool, x, y) =>
      `ERROR Error executing tool ${tool}: ValueError: the point (${x}, ${y}) is the user's failsafe corner; the agent may not move there`;
    assert.equal(await s.call('move_mouse', { x: -1280, y: 0 }), corner('move_mouse', -1280, 0));
    assert.equal(await s.call('click', { x: -1279, y: 1 }), corner('click', -1279, 1));
    assert.equal(await s.call('drag', { x1: 400, y1: 300, x2: -1280, y2: 1 }), corner('drag', -1280, 1));
    assert.match(await s.call('do', { steps: [{ move_mouse: { x: -1280, y: 0 } }] }),
      /\n1\. move_mouse: FAILED: ValueError: the point \(-1280, 0\) is the user's failsafe corner/);
    // The main monitor's corner is no corner of the virtual screen; and nothing tripped the failsafe.
    assert.equal(await s.call('move_mouse', { x: 0, y: 0, observe: false }), 'mouse @0,0');
    assert.equal(await s.call('click', { x: 400, y: 300, observe: false }).then((t) => t.split(' (')[0]), 'clicked  @400,300');
  } finally {
    await s.stop();
  }
});

test('a batch its client cancelled runs no later step', async () => {
  const s = await serve(desk('writer'));
  try {
    const controller = new AbortController();
    const batch = s.client.callTool({ name: 'do', arguments: { steps: [
      { type_text: { text: 'one', observe: false } },
      { wait: { text: 'never shown', timeout: 3 } },
      { open: 'notepad' },
    ] } }, undefined, { signal: controller.signal });
    await sleep(1000);
    controller.abort();
    await assert.rejects(batch);
    // The open would have come after the three seconds of the wait.
    await sleep(4500);
    assert.doesNotMatch(await s.call('windows'), /Notepad/);
    assert.match(await s.call('screen'), /edit "Text" ="one"/);
  } finally {
    await s.stop();
  }
});
