// The input guard on every road an agent takes, over MCP from the official SDK client against the
// headless server on stand-in desktops: a blocked game in front or under the cursor, the user's
// failsafe corner (highlight's mouse too), a batch its client cancelled, Talvoro's own files, links
// whose program is blocked, and the bound on the real keyboard's time.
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

async function serve(scene, env = {}) {
  const root = tempRoot();
  const file = path.join(root, 'scene.json');
  fs.writeFileSync(file, JSON.stringify(scene));
  const server = await startServer({ root, env: { TALVORO_SIM_SCENE: file, TALVORO_LANG: 'en', TALVORO_OCR: 'off', TALVORO_BLOCK: 'arena.exe', ...env } });
  const client = await connectClient(server.url, server.key, 'e2e-guard');
  return {
    call: (name, args) => callText(client, name, args),
    client,
    root,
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
    // The stand-in Notepad takes the front whatever the shell asks: the game gets it back (input is
    // refused again, as with the game in front), and the answer says what happened.
    const behind = await s.call('open', { target: 'notepad', background: true });
    assert.match(behind, /^opened app '[^']*notepad\.exe' -> window w\d+ "Untitled - Notepad" \(behind the user's windows: it took the foreground, and the blocked application in front got its place back; act on it by id \/ query\)\n/);
    assert.equal(await s.call('type_text', { text: 'x', observe: false }),
      'ERROR Error executing tool type_text: Aborted: input refused: a blocked application (anti-cheat game) is in the foreground');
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

test('highlight never moves the mouse into the failsafe corner', async () => {
  const s = await serve(desk('writer'));
  try {
    assert.equal(await s.call('highlight', { region: '-1280,0,-1278,2' }),
      "ERROR Error executing tool highlight: ValueError: the point (-1279, 1) is the user's failsafe corner; the agent may not move there");
    // The frame alone may stand there; the mouse did not go, so nothing tripped the failsafe.
    assert.match(await s.call('highlight', { region: '-1280,0,-1278,2', move_mouse: false }),
      /^highlighted 1 area at @-1279,1; mouse left where it was\./);
    assert.match(await s.call('type_text', { text: 'ok', observe: false }), /^typed 2 chars into w\d+ "Draft - Writer" /);
  } finally {
    await s.stop();
  }
});

test("open refuses Talvoro's own files and folders in every form, and opens the user's", async () => {
  const s = await serve({ ...desk('writer'), shell: { programs: [notepad], opens: { '.txt': notepad.file, '.json': notepad.file } } });
  try {
    const own = "ERROR Error executing tool open: PermissionError: that is Talvoro's own file; only the user changes it";
    const data = path.join(s.root, 'Talvoro');
    fs.mkdirSync(data, { recursive: true });
    const settings = path.join(data, 'settings.json');
    fs.writeFileSync(settings, '{"block": ["arena.exe"]}');
    const elsewhere = tempRoot('talvoro-e2e-elsewhere-');
    fs.symlinkSync(data, path.join(elsewhere, 'link'));
    fs.symlinkSync(settings, path.join(elsewhere, 'my settings.json'));
    fs.writeFileSync(path.join(elsewhere, 'notes.txt'), 'mine');
    const cases = [
      { target: settings },
      { target: data },
      { target: `"${data}/../Talvoro/./settings.json"` },
      { target: path.join(elsewhere, 'link', 'settings.json') },
      { target: path.join(elsewhere, 'my settings.json') },
      { target: 'file://' + settings.split('/').map(encodeURIComponent).join('/').replace('settings', 'settin%67s') },
      { target: settings, app: 'notepad' },
      { target: settings, reveal: true },
      { target: path.join(s.root, '.mcp_key') },
      { target: settings, background: true },
    ];
    for (const args of cases) assert.equal(await s.call('open', args), own, JSON.stringify(args));
    assert.doesNotMatch(await s.call('windows'), /Notepad/);
    assert.match(await s.call('open', { target: path.join(elsewhere, 'notes.txt') }),
      /^opened file '[^']*notes\.txt' -> window w\d+ "notes\.txt - Notepad"/);
  } finally {
    await s.stop();
  }
});

test('a link whose program is blocked is refused before that program starts', async () => {
  const program = (file, title, cls) => ({ file, title, class: cls, rect: [100, 100, 900, 700] });
  const browser = program('Programs\\Browser\\browser.exe', 'New tab - Browser', 'BrowserWindow');
  const launcher = program('Games\\Arena\\arena.exe', 'Arena launcher', 'ArenaLauncher');
  const mail = program('Programs\\Mail\\mail.exe', 'New message - Mail', 'MailWindow');
  const s = await serve({
    ...desk('writer'),
    shell: { programs: [browser, launcher, mail], opens: { https: browser.file, http: browser.file, '.html': browser.file, steam: launcher.file, mailto: mail.file } },
  }, { TALVORO_BLOCK: 'arena.exe,browser.exe' });
  try {
    const blocked = 'ERROR Error executing tool open: PermissionError: blocked application';
    for (const target of ['https://example.com', 'http://example.com/a', 'www.example.com', 'steam://rungameid/730', 'STEAM://run'])
      assert.equal(await s.call('open', { target }), blocked, target);
    assert.doesNotMatch(await s.call('windows'), /Browser|Arena launcher/);
    // The writer stayed in front: input goes on.
    assert.match(await s.call('type_text', { text: 'ok', observe: false }), /^typed 2 chars into w\d+ "Draft - Writer" /);
    // A link whose program is not blocked starts.
    assert.match(await s.call('open', { target: 'mailto:ann@example.com', wait: 1 }), /^opened url 'mailto:ann@example\.com'/);
    assert.match(await s.call('windows'), /"New message - Mail"/);
  } finally {
    await s.stop();
  }
});

test('one call types with the real keyboard for at most 10 s, and the answer says where the text was cut', { timeout: 90000 }, async (t) => {
  const s = await serve(desk('writer'));
  try {
    const text = 'abcdefghij'.repeat(30000);
    const started = Date.now();
    const typed = await s.call('type_text', { text, observe: false });
    const m = typed.match(/^typed (\d+) of 300000 chars into w\d+ "Draft - Writer" \(.*\); the text was cut: one call uses the real keyboard for at most 10 s; type the rest in another call$/);
    assert.ok(m, typed.slice(0, 300));
    const chars = Number(m[1]);
    t.diagnostic(`typed ${chars} characters before the cut`);
    assert.ok(chars > 0 && chars < 300000, typed.slice(0, 300));
    // Answered within the bound and a generous margin, not after the whole text.
    assert.ok(Date.now() - started < 40000);
    const screen = await s.call('screen');
    assert.ok(screen.includes(`="${text.slice(0, 20)}`), screen.slice(0, 500));
  } finally {
    await s.stop();
  }
});
