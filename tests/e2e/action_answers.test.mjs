// What the acting tools answer is what happened, over MCP from the official SDK client against the
// headless server on a stand-in desktop: a menu left in keyboard mode is closed before typing (or
// the typing refused), an item already as asked is said so, keys after a dialog closed name the
// window that took them, a menu item of another window is named, a batch reports what its
// unobserved steps changed, a hold is named for what it is (a game's only where it fills the
// screen), a key's window is named, and a disabled button is said to be disabled.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, connectClient, callText, tempRoot } from './support.mjs';

const menubar = (left, top) => ({
  type: 'menubar', name: 'Application', rect: [left, top, left + 700, top + 22], children: [
    { type: 'menuitem', name: '&File', rect: [left, top, left + 40, top + 22], invoke: true },
    { type: 'menuitem', name: '&Help', rect: [left + 40, top, left + 90, top + 22], invoke: true },
  ],
});

const scene = {
  screen: { width: 1920, height: 1080, dpi: 96 },
  cursor: [1700, 900],
  foreground: 'editor',
  processes: [
    { pid: 4201, exe: 'C:\\Windows\\System32\\notepad.exe' },
    { pid: 4202, exe: 'C:\\Program Files\\Chat\\chat.exe' },
    { pid: 4203, exe: 'C:\\Windows\\System32\\notepad.exe' },
  ],
  windows: [
    // The windows beside the editor lie above it: a map reads those and the one in front.
    // A window whose menu bar stays in keyboard mode whatever Escape does.
    { id: 'stuck', class: 'Notepad', title: 'stuck.txt - Notepad', pid: 4203, rect: [1050, 100, 1850, 600],
      menu_mode: 'bar', menu_mode_sticks: true,
      elements: [
        menubar(1058, 128),
        { type: 'edit', name: 'Text', value: '', rect: [1058, 180, 1842, 590], focusable: true, focus: true },
      ] },
    { id: 'chat', class: 'ChatWindow', title: 'Chat', pid: 4202, rect: [1050, 620, 1850, 1000],
      elements: [
        { type: 'list', name: 'Fruit', rect: [1060, 640, 1400, 740], children: [
          { type: 'item', name: 'Apples', rect: [1060, 640, 1400, 665], selected: true },
          { type: 'item', name: 'Pears', rect: [1060, 665, 1400, 690], selected: false },
        ] },
        { type: 'tree', name: 'Rooms', rect: [1420, 640, 1840, 740], children: [
          { type: 'treeitem', name: 'General', rect: [1420, 640, 1840, 665], expand: 1 },
        ] },
        { type: 'checkbox', name: 'Mute', rect: [1060, 760, 1200, 780], toggle: 0 },
      ] },
    { id: 'save_as', class: '#32770', title: 'Save As', pid: 4201, owner: 'editor', visible: false,
      rect: [400, 300, 900, 500], elements: [
        { type: 'edit', name: 'File name:', value: 'notes.txt', rect: [420, 340, 880, 364], focusable: true, focus: true },
        { type: 'button', name: 'Cancel', rect: [780, 450, 880, 480], closes: 'save_as' },
      ] },
    { id: 'editor', class: 'Notepad', title: 'notes.txt - Notepad', pid: 4201, rect: [200, 100, 1000, 800],
      elements: [
        menubar(208, 128),
        { type: 'button', name: 'Save As', rect: [210, 152, 300, 176], opens: 'save_as' },
        { type: 'button', name: 'Print', rect: [310, 152, 380, 176], invoke: true, enabled: false },
        { type: 'edit', name: 'Text', value: 'Shopping', rect: [208, 180, 992, 790], focusable: true, focus: true },
      ] },
  ],
};

let server;
let client;
before(async () => {
  const root = tempRoot();
  const file = path.join(root, 'scene.json');
  fs.writeFileSync(file, JSON.stringify(scene));
  server = await startServer({ root, env: { TALVORO_SIM_SCENE: file, TALVORO_LANG: 'en', TALVORO_OCR: 'off' } });
  client = await connectClient(server.url, server.key, 'e2e-action-answers');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

const call = (name, args) => callText(client, name, args);
const first = (text) => text.split('\n')[0];
const value = async (title, name) => {
  const map = await call('screen', { window: title });
  return map.match(new RegExp(`edit "${name}"(?: ="([^"]*)")?`))?.[1] ?? '';
};

test('a menu left in keyboard mode is closed fully before typing, or the typing is refused', async () => {
  // Alt+F opens the File menu; one Escape would leave its menu bar in keyboard mode.
  assert.match(await call('press', { keys: 'alt+f', observe: false }), /^pressed alt\+f into w\d+ "notes\.txt - Notepad" /);
  const typed = await call('type_text', { text: ' list', observe: false });
  assert.equal(first(typed), '(closed an open menu first: the text would have gone to it as shortcuts)');
  assert.match(typed.split('\n')[1], /^typed 5 chars into w\d+ "notes\.txt - Notepad" /);
  assert.equal(await value('notes.txt - Notepad', 'Text'), 'Shopping list');

  assert.match(await call('activate_window', { window: 'stuck.txt', observe: false }), /^activated w\d+ "stuck\.txt - Notepad"/);
  assert.equal(await call('type_text', { text: 'x', observe: false }),
    'ERROR Error executing tool type_text: ToolError: the window is in menu mode and Escape does not leave it: typing now would trigger menu shortcuts. Click into the text field first (type_text with target / query).');
  assert.equal(await value('stuck.txt - Notepad', 'Text'), '');
});

test('keys after a dialog closed go to the window in front now, and the answer names it', async () => {
  assert.match(await call('activate_window', { window: 'notes.txt', observe: false }), /^activated /);
  assert.match(await call('click', { query: 'Save As', observe: false }), /\nclicked /);
  assert.match(await call('type_text', { text: 'draft.txt', clear: true, observe: false }), /^typed 9 chars into w\d+ "Save As" /);
  assert.match(await call('click', { query: 'Cancel', observe: false }), /\nclicked /);
  assert.match(await call('type_text', { text: 'ZZZ', observe: false }), /^typed 3 chars into w\d+ "notes\.txt - Notepad" /);
  assert.equal(await value('notes.txt - Notepad', 'Text'), 'Shopping listZZZ');
});

test('an item already as asked is said so; a menu item of another window is named', async () => {
  // The editor the agent typed into stays in the map behind the chat.
  assert.match(await call('activate_window', { window: 'Chat', observe: false }), /^activated /);
  const apples = await call('click', { query: 'Apples' });
  assert.match(apples, /\nclicked \S+ @\d+,\d+ \(in the background: selected\) — it was already selected, so nothing changed\n/);
  // No mark for the program: its next item still goes in the background.
  const pears = await call('click', { query: 'Pears' });
  assert.match(pears, /\nclicked \S+ @\d+,\d+ \(in the background: selected\)\n/);
  assert.match(pears, /\n~ \S+ item "Pears" [^\n]*selected/);
  assert.match(await call('ui_action', { query: 'General', action: 'expand' }),
    /\n\S+: expanded -- it was already expanded, so nothing changed\n/);
  assert.match(first(await call('menu', { path: 'Help', window: 'Chat' })),
    /^menu: Help \(\d+\.\d+\)(?: by mouse)? \(no 'Help' in w\d+ "Chat": used the one of w\d+ "[^"]+ - Notepad"\)/);
});

test('a batch reports the changes of its unobserved steps', async () => {
  const ran = await call('do', { steps: [{ click: { query: 'Mute', observe: false } }] });
  assert.match(ran, /^ran 1 step\(s\)\n1\. click: /);
  assert.doesNotMatch(ran, /no changes\]/);
  assert.match(ran, /\n~ \S+ checkbox "Mute" [^\n]*checked/);
});

test('the short hold of a window read from pixels is a game\'s only where it fills the screen; a hold the agent asked for is named so', async () => {
  // The demo desktop: its sketch pad shows no element tree and is read from its pixels.
  const demo = await startServer({ env: { TALVORO_LANG: 'en' } });
  const c = await connectClient(demo.url, demo.key, 'e2e-action-answers-demo');
  try {
    assert.match(await callText(c, 'activate_window', { window: 'Sketch Pad' }), /^activated w\d+ "Sketch Pad"/);
    assert.match(first(await callText(c, 'press', { keys: 'a', observe: false })),
      /^pressed a into w\d+ "Sketch Pad" \(mouse\/focus taken for a moment: the window is read from pixels: its keys go through the real keyboard, held a moment\)$/);
    // A window named by the agent is named in the answer too.
    assert.match(first(await callText(c, 'press', { keys: 'a', hold: 0.3, window: 'notes.txt', observe: false })),
      /^pressed a into w\d+ "notes\.txt[^"]*" \([^)]*: a hold of 0\.3 s, as asked, needs the real keyboard\)$/);
  } finally {
    await c.close();
    await demo.stop();
  }
});

test('a game filling the screen reads held keys', async () => {
  const root = tempRoot();
  const file = path.join(root, 'scene.json');
  fs.writeFileSync(file, JSON.stringify({
    screen: { width: 1920, height: 1080, dpi: 96 },
    cursor: [1700, 900],
    foreground: 'racer',
    processes: [{ pid: 4301, exe: 'C:\\Games\\Racer\\racer.exe' }, { pid: 4302, exe: 'C:\\Apps\\pad.exe' }],
    windows: [
      { id: 'racer', class: 'RacerWindow', title: 'Racer', pid: 4301, rect: [0, 0, 1920, 1080], fill: '#204060',
        paint: [{ rect: [800, 500, 1100, 540], text: 'Lap 1 of 3', size: 24, color: '#FFFFFF' }] },
      { id: 'pad', class: 'PadWindow', title: 'Pad', pid: 4302, rect: [100, 100, 900, 700],
        elements: [{ type: 'edit', name: 'Text', value: '', rect: [110, 140, 890, 690], focusable: true, focus: true }] },
    ],
  }));
  // OCR reads the game's pixels: a window without a tree is read from them only where OCR runs.
  const game = await startServer({ root, env: { TALVORO_SIM_SCENE: file, TALVORO_LANG: 'en' } });
  const c = await connectClient(game.url, game.key, 'e2e-action-answers-game');
  try {
    await callText(c, 'screen');
    assert.match(first(await callText(c, 'press', { keys: 'w', observe: false })),
      /^pressed w into w\d+ "Racer" \(mouse\/focus taken for a moment: a game reads held keys from the real keyboard\)$/);
  } finally {
    await c.close();
    await game.stop();
  }
});

test('a click on a button the map shows disabled says so', async () => {
  assert.match(await call('activate_window', { window: 'notes.txt', observe: false }), /^activated /);
  const clicked = await call('click', { query: 'Print' });
  assert.match(clicked, /\nclicked \S+ @\d+,\d+ \([^\n]*\) — but nothing changed: it is disabled; it takes clicks once the program enables it\n/);
});
