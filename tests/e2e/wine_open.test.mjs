// `open` through talvoro.exe under Wine, over MCP from Linux: a program by name and a text file by
// its path both start Wine's Notepad, and the answer names the new window. The file's text is read
// back from Notepad's edit control, and a picture of the screen is kept when asked for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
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

const skip = !hasWine() ? 'wine or xvfb-run is not installed: the Windows open run is skipped'
  : !fs.existsSync(exe) || !fs.existsSync(reader) ? 'no Windows build: the Windows open run is skipped' : false;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('talvoro.exe under Wine opens Notepad by name and a text file by its path', { skip, timeout: 300000 }, async () => {
  const root = tempRoot('talvoro-wine-open-');
  const x = await startXvfb();
  const env = { ...process.env, DISPLAY: x.display, TALVORO_ROOT: winePath(root) };
  const wine = (args) => execFileSync(path.join(repo, 'scripts/wine-run'), args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  const closeNotepads = () => { try { wine(['taskkill', '/f', '/im', 'notepad.exe']); } catch { } };
  let server;
  let client;
  try {
    server = await startWineServer(exe, root, env);
    client = await connectClient(server.url, server.key, 'e2e-wine-open');
    const call = async (name, args) => {
      const r = await client.callTool({ name, arguments: args });
      return { isError: r.isError ?? false, text: r.content[0].text };
    };

    const byName = await call('open', { target: 'notepad', wait: 30 });
    assert.equal(byName.isError, false, byName.text);
    assert.match(byName.text, /^opened app '[^']*notepad\.exe' -> window w\d+ "[^"]*Notepad"/i);
    const listed = await call('windows', {});
    assert.match(listed.text, /"[^"]*Notepad" notepad\.exe/i);
    closeNotepads();
    for (const until = Date.now() + 20000; /notepad\.exe/i.test((await call('windows', {})).text) && Date.now() < until;) await sleep(300);

    // Wine 8's prefix has the txtfile class but maps no extension to it, where Windows maps .txt.
    wine(['reg', 'add', 'HKLM\\Software\\Classes\\.txt', '/ve', '/d', 'txtfile', '/f']);
    const file = path.join(root, 'shopping list.txt');
    fs.writeFileSync(file, 'milk\r\nbread');
    const byFile = await call('open', { target: winePath(file), wait: 30 });
    assert.equal(byFile.isError, false, byFile.text);
    assert.match(byFile.text, /^opened file 'Z:\\\\.*shopping list\.txt' -> window w\d+ "shopping list(\.txt)? - Notepad"/i);
    let text = null;
    for (const until = Date.now() + 10000; text === null && Date.now() < until; await sleep(300)) {
      try { text = wine([reader, 'shopping list']); } catch { text = null; }
    }
    assert.equal(text?.replaceAll('\r', ''), 'milk\nbread');

    const pictures = process.env.TALVORO_TEST_PICTURES;
    if (pictures) {
      fs.mkdirSync(pictures, { recursive: true });
      execFileSync('import', ['-display', x.display, '-window', 'root', path.join(pictures, 'wine_open.png')]);
    }
  } finally {
    closeNotepads();
    if (client) await client.close().catch(() => { });
    if (server) await stopGroup(server.child);
    x.stop();
  }
});

// Windows reads "notepad.exe." and the other spellings below as Notepad: with Notepad blocked,
// every one is refused and no Notepad starts.
test('talvoro.exe under Wine refuses the spellings of a blocked program', { skip, timeout: 300000 }, async () => {
  const root = tempRoot('talvoro-wine-block-');
  const x = await startXvfb();
  const env = { ...process.env, DISPLAY: x.display, TALVORO_ROOT: winePath(root), TALVORO_BLOCK: 'notepad.exe' };
  const wine = (args) => execFileSync(path.join(repo, 'scripts/wine-run'), args, { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  let server;
  let client;
  try {
    server = await startWineServer(exe, root, env);
    client = await connectClient(server.url, server.key, 'e2e-wine-block');
    const spellings = [
      'C:\\windows\\notepad.exe.',
      'C:\\windows\\notepad.exe. .',
      'C:\\WINDOWS\\NOTEPAD.EXE',
      '\\\\?\\C:\\windows\\notepad.exe',
      'C:\\windows\\system32\\notepad.exe::$DATA',
      'notepad.',
    ];
    for (const target of spellings) {
      const r = await client.callTool({ name: 'open', arguments: { target, wait: 2 } });
      assert.equal(r.isError, true, `${target}: ${r.content[0].text}`);
      assert.equal(r.content[0].text, 'Error executing tool open: PermissionError: blocked application', target);
    }
    await sleep(1500);
    let found = true;
    try { wine([reader, 'Notepad']); } catch { found = false; }
    assert.equal(found, false, 'a Notepad window opened');
  } finally {
    try { wine(['taskkill', '/f', '/im', 'notepad.exe']); } catch { }
    if (client) await client.close().catch(() => { });
    if (server) await stopGroup(server.child);
    x.stop();
  }
});
