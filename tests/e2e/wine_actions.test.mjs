// Acting on Wine's Notepad over MCP from Linux: a click at a point, then type_text and press into
// the focused window, read back with WM_GETTEXT, then the file saved through the Save As dialog,
// keys typed at once as the dialog closes and after it closed, and typing after a menu was opened
// from the keyboard. Wine has no UI Automation, so everything goes by coordinates and the window in
// front, with the real mouse and keyboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { tempRoot, startXvfb, stopGroup, connectClient, startWineServer, winePath } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const exe = path.join(repo, 'build-win/app/talvoro.exe');
const reader = path.join(repo, 'build-win/talvoro_window_text.exe');

function hasWine() {
  try { execFileSync('sh', ['-c', 'command -v wine && command -v xvfb-run'], { stdio: 'ignore' }); return true; } catch { return false; }
}

const skip = !hasWine() ? 'wine or xvfb-run is not installed: the Windows action run is skipped'
  : !fs.existsSync(exe) || !fs.existsSync(reader) ? 'no Windows build: the Windows action run is skipped' : false;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('talvoro.exe under Wine clicks into Notepad and types and presses keys there', { skip, timeout: 240000 }, async () => {
  const root = tempRoot('talvoro-wine-act-');
  const x = await startXvfb();
  let server;
  let notepad;
  let client;
  try {
    server = await startWineServer(exe, root, { ...process.env, DISPLAY: x.display });
    const env = server.env;
    const notepadText = () => {
      try {
        return execFileSync(path.join(repo, 'scripts/wine-run'), [reader, 'Notepad'], { env, encoding: 'utf8' });
      } catch { return null; }
    };
    client = await connectClient(server.url, server.key, 'e2e-wine-actions');
    const call = async (name, args) => {
      const r = await client.callTool({ name, arguments: args });
      return { isError: r.isError ?? false, text: r.content[0].text };
    };

    notepad = spawn(path.join(repo, 'scripts/wine-run'), ['notepad.exe'], { env, detached: true, stdio: 'ignore' });
    let line;
    for (const until = Date.now() + 60000; !line && Date.now() < until;) {
      await sleep(500);
      line = (await call('windows', {})).text.match(/^w\d+ "[^"]*Notepad" notepad\.exe (-?\d+),(-?\d+) (\d+)x(\d+) FOREGROUND$/im);
    }
    assert.ok(line, 'Notepad came to the front');
    const [left, top, width, height] = line.slice(1).map(Number);
    const cx = left + Math.floor(width / 2), cy = top + Math.floor(height / 2);

    // The middle of the window is its edit area.
    const clicked = await call('click', { x: cx, y: cy, observe: false });
    assert.equal(clicked.isError, false, clicked.text);
    assert.match(clicked.text, new RegExp(`^clicked  @${cx},${cy} \\(`));

    const typed = await call('type_text', { text: 'Hello from Linux', observe: false });
    assert.equal(typed.isError, false, typed.text);
    assert.match(typed.text, /^typed 16 chars into w\d+ "[^"]*Notepad" \(/);
    let text = notepadText();
    for (const until = Date.now() + 10000; text !== 'Hello from Linux' && Date.now() < until; text = notepadText()) await sleep(200);
    assert.equal(text, 'Hello from Linux');

    // Select all and type over it, then Backspace twice with repeat.
    assert.equal((await call('press', { keys: 'ctrl+a', observe: false })).isError, false);
    assert.equal((await call('type_text', { text: 'Привет', observe: false })).isError, false);
    const pressed = await call('press', { keys: 'backspace', repeat: 2, observe: false });
    assert.match(pressed.text, /^pressed backspace x2 into w\d+ "[^"]*Notepad" \(/);
    text = notepadText();
    for (const until = Date.now() + 10000; text !== 'Прив' && Date.now() < until; text = notepadText()) await sleep(200);
    assert.equal(text, 'Прив');

    // Ctrl+S opens Notepad's modal Save As dialog: the name typed next goes to the dialog, not to
    // Notepad behind it, and Escape is not needed.
    assert.equal((await call('press', { keys: 'ctrl+a', observe: false })).isError, false);
    assert.equal((await call('type_text', { text: 'saved text', observe: false })).isError, false);
    const saveKeys = await call('press', { keys: 'ctrl+s', observe: false });
    assert.equal(saveKeys.isError, false, saveKeys.text);
    for (const until = Date.now() + 20000; !/^w\d+ "Save As" .*FOREGROUND$/m.test((await call('windows', {})).text) && Date.now() < until;) await sleep(300);
    const saved = path.join(root, 'saved.txt');
    const named = await call('type_text', { text: winePath(saved), enter: true, observe: false });
    assert.equal(named.isError, false, named.text);
    assert.match(named.text, /^typed \d+ chars into w\d+ "Save As" \(/);
    // Typed at once, while the dialog closes: the keys reach Notepad. (Wine goes on naming the
    // closing dialog as the window in front for a moment, so the answer's window is not checked.)
    const atOnce = await call('type_text', { text: 'QQ', observe: false });
    assert.equal(atOnce.isError, false, atOnce.text);
    let listed = '';
    for (const until = Date.now() + 20000; !/"saved(\.txt)? - Notepad" notepad\.exe/i.test(listed) && Date.now() < until; await sleep(300)) {
      listed = (await call('windows', {})).text;
    }
    assert.match(listed, /"saved(\.txt)? - Notepad" notepad\.exe/i);
    assert.doesNotMatch(listed, /"Save As"/);
    assert.equal(fs.readFileSync(saved, 'utf8').replace(/^\uFEFF/, ''), 'saved text');
    text = notepadText();
    for (const until = Date.now() + 10000; text !== 'saved textQQ' && Date.now() < until; text = notepadText()) await sleep(200);
    assert.equal(text, 'saved textQQ');

    // The dialog the agent typed into is gone: keys go to the window that has the focus now, and
    // the answer names it.
    const after = await call('type_text', { text: 'ZZZ', observe: false });
    assert.equal(after.isError, false, after.text);
    assert.match(after.text, /^typed 3 chars into w\d+ "saved(\.txt)? - Notepad" \(/i);
    text = notepadText();
    for (const until = Date.now() + 10000; text !== 'saved textQQZZZ' && Date.now() < until; text = notepadText()) await sleep(200);
    assert.equal(text, 'saved textQQZZZ');

    // Alt+F opens the File menu; after one Escape Wine's menu bar stays in keyboard mode (its GUI
    // thread says so), where letters run menu commands: typing closes the menu fully first.
    assert.equal((await call('press', { keys: 'alt+f', observe: false })).isError, false);
    await sleep(500);
    const typed2 = await call('type_text', { text: ' more text', observe: false });
    assert.equal(typed2.isError, false, typed2.text);
    assert.match(typed2.text, /^\(closed an open menu first: the text would have gone to it as shortcuts\)\ntyped 10 chars into w\d+ "saved(\.txt)? - Notepad" /i);
    text = notepadText();
    for (const until = Date.now() + 10000; text !== 'saved textQQZZZ more text' && Date.now() < until; text = notepadText()) await sleep(200);
    assert.equal(text, 'saved textQQZZZ more text');
    assert.doesNotMatch((await call('windows', {})).text, /"Open"|"Save As"/);
  } finally {
    if (client) await client.close().catch(() => { });
    if (notepad) await stopGroup(notepad);
    if (server) await stopGroup(server.child);
    x.stop();
  }
});
