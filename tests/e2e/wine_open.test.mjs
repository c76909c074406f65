// `open` through talvoro.exe under Wine, over MCP from Linux: a program by name and a text file by
// its path both start Wine's Notepad, and the answer names the new window. The file's text is read
// back from Notepad's edit control, and a picture of the screen is kept when asked for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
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
  const others = [];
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
    // Files of the install folder are Talvoro's own: the list lies in a folder of its own.
    const file = path.join(tempRoot('talvoro-wine-docs-'), 'shopping list.txt');
    fs.writeFileSync(file, 'milk\r\nbread');
    const byFile = await call('open', { target: winePath(file), wait: 30 });
    assert.equal(byFile.isError, false, byFile.text);
    assert.match(byFile.text, /^opened file 'Z:\\\\.*shopping list\.txt' -> window w\d+ "shopping list(\.txt)? - Notepad"/i);
    let text = null;
    for (const until = Date.now() + 10000; text === null && Date.now() < until; await sleep(300)) {
      try { text = wine([reader, 'shopping list']); } catch { text = null; }
    }
    assert.equal(text?.replaceAll('\r', ''), 'milk\nbread');

    // Typed into the opened window while another is in front (the window is taken over unseen):
    // every character arrives, or the answer says how many did.
    const other = spawn(path.join(repo, 'scripts/wine-run'), ['notepad.exe'], { env, detached: true, stdio: 'ignore' });
    others.push(other);
    for (const until = Date.now() + 30000; !/"Untitled - Notepad" notepad\.exe .*FOREGROUND$/im.test((await call('windows', {})).text) && Date.now() < until;) await sleep(300);
    const typed = await call('type_text', { text: 'typed after open ', observe: false });
    assert.equal(typed.isError, false, typed.text);
    assert.match(typed.text, /^typed 17 chars into w\d+ "shopping list(\.txt)? - Notepad" \(/i);
    assert.doesNotMatch(typed.text, /the field kept/);
    text = wine([reader, 'shopping list']);
    assert.equal(text.replaceAll('\r', ''), 'typed after open milk\nbread');

    const pictures = process.env.TALVORO_TEST_PICTURES;
    if (pictures) {
      fs.mkdirSync(pictures, { recursive: true });
      execFileSync('import', ['-display', x.display, '-window', 'root', path.join(pictures, 'wine_open.png')]);
    }
  } finally {
    closeNotepads();
    for (const other of others) await stopGroup(other);
    if (client) await client.close().catch(() => { });
    if (server) await stopGroup(server.child);
    x.stop();
  }
});

// Windows reads "notepad.exe." and the other spellings below as Notepad: with Notepad blocked,
// every one is refused and no Notepad starts, nor through a link of a scheme Notepad handles;
// Talvoro's own files are refused in every form.
test('talvoro.exe under Wine refuses the spellings of a blocked program, its links and Talvoro\'s own files', { skip, timeout: 300000 }, async () => {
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
    // A link of a scheme whose program is Notepad: the registry's handler is asked before the start.
    wine(['reg', 'add', 'HKLM\\Software\\Classes\\talvorotest', '/v', 'URL Protocol', '/d', '', '/f']);
    wine(['reg', 'add', 'HKLM\\Software\\Classes\\talvorotest\\shell\\open\\command', '/ve', '/d', 'C:\\windows\\notepad.exe %1', '/f']);
    const link = await client.callTool({ name: 'open', arguments: { target: 'talvorotest://page', wait: 2 } });
    assert.equal(link.content[0].text, 'Error executing tool open: PermissionError: blocked application');
    // Talvoro's own files, by their Windows path and as a file: address.
    const own = "Error executing tool open: PermissionError: that is Talvoro's own file; only the user changes it";
    const key = winePath(path.join(root, '.mcp_key'));
    for (const target of [key, 'file:///' + key.replaceAll('\\', '/'), winePath(root)]) {
      const r = await client.callTool({ name: 'open', arguments: { target, wait: 2 } });
      assert.equal(r.content[0].text, own, target);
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
