// talvoro.exe app under Wine on an Xvfb screen of its own: the real window and panel drawn from
// the program's frames, the tray icon in Wine's own tray window, and the MCP server on its thread,
// talked to from Linux, which may see the window but not act in it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import { require, tempRoot, freePort, startXvfb, stopGroup, connectClient, winePath, waitForLine, programWindows, pictureText } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const exe = path.join(repo, 'build-win/app/talvoro.exe');
const wineRun = path.join(repo, 'scripts/wine-run');

function has(command) {
  try { execFileSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' }); return true; } catch { return false; }
}

const skip = !has('wine') || !has('Xvfb') || !has('import') ? 'wine, Xvfb or ImageMagick is not installed: skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: skipped` : false;

// Starts `talvoro.exe app ...` on the display and waits until its server answers /health; the
// program writes its own lines to its log, so the answer is the sign that it runs.
const prefix = process.env.WINEPREFIX ?? process.env.TALVORO_WINEPREFIX ?? path.join(os.homedir(), '.cache/talvoro/wineprefix');

// A Wine server left by the test before is bound to that test's X server, now gone: a program
// that joined it would put its tray icon there, not on this display. One that has not ended
// within a minute holds a program some run left behind.
function freshWineServer() {
  const wineEnv = { ...process.env, WINEPREFIX: prefix };
  if (spawnSync('wineserver', ['-w'], { env: wineEnv, timeout: 60000 }).status !== 0) {
    spawnSync('wineserver', ['-k'], { env: wineEnv, timeout: 10000 });
    spawnSync('wineserver', ['-w'], { env: wineEnv, timeout: 10000 });
  }
}

async function startWineApp(args, display, root) {
  freshWineServer();
  const port = await freePort();
  const env = { ...process.env, DISPLAY: display, TALVORO_PORT: String(port), TALVORO_ROOT: winePath(root), TALVORO_THEME: 'light' };
  const child = spawn(wineRun, [exe, 'app', ...args], { env, detached: true, stdio: 'ignore' });
  for (const until = Date.now() + 120000; Date.now() < until;) {
    try {
      const health = await (await fetch(`http://127.0.0.1:${port}/health`)).json();
      if (health.app === 'talvoro') {
        const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
        return { child, env, port, key, url: `http://127.0.0.1:${port}/mcp` };
      }
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 500));
  }
  await stopGroup(child);
  throw new Error('talvoro.exe app did not answer /health');
}

// The colours of the Xvfb screen at the points.
function screenColours(display, root, points) {
  const file = path.join(root, 'screen.png');
  execFileSync('import', ['-display', display, '-window', 'root', file]);
  const out = execFileSync('/usr/bin/python3', ['-c', `
import json, sys
from PIL import Image
px = Image.open(sys.argv[1]).convert("RGB")
print(json.dumps([px.getpixel(tuple(p)) for p in json.loads(sys.argv[2])]))
`, file, JSON.stringify(points)]);
  return JSON.parse(out.toString());
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);

async function windowLines(app) {
  const client = await connectClient(app.url, app.key, 'e2e-wine-app');
  try {
    const map = (await client.callTool({ name: 'screen', arguments: {} })).content[0].text;
    return map.split("\n").filter((l) => /^w\d+ "Talvoro"/.test(l));
  } finally {
    await client.close();
  }
}

// The program's window lines once one shows, at most 30 s.
async function firstWindowLines(app) {
  let lines = [];
  for (const until = Date.now() + 30000; Date.now() < until && lines.length === 0;) {
    lines = await windowLines(app);
    if (lines.length === 0) await new Promise((r) => setTimeout(r, 500));
  }
  return lines;
}

test('talvoro.exe app under Wine shows its window and serves MCP', { skip, timeout: 240000 }, async () => {
  const root = tempRoot('talvoro-wine-app-');
  const x = await startXvfb();
  let app;
  try {
    app = await startWineApp([], x.display, root);
    const lines = await firstWindowLines(app);
    assert.equal(lines.length, 1, lines.join('\n'));
    // The frame Wine draws around the 1040 x 700 client area counts in the window's rectangle.
    const m = lines[0].match(/"Talvoro" talvoro\.exe (-?\d+),(-?\d+) (\d+)x(\d+) FOREGROUND/);
    assert.ok(m, lines[0]);
    assert.ok(Number(m[3]) >= 1040 && Number(m[3]) < 1080 && Number(m[4]) >= 700 && Number(m[4]) < 760, lines[0]);
    // The window's sidebar, between the page rows and the emergency box, is the program's light
    // sidebar colour; the screen around it is X's black.
    const left = Number(m[1]), top = Number(m[2]);
    const [inside, outside] = screenColours(x.display, root, [[left + 110, top + 400], [1270, 790]]);
    assert.ok(near(inside, [0xec, 0xec, 0xea]), `window ${inside}`);
    assert.ok(!near(outside, [0xec, 0xec, 0xea]), `screen ${outside}`);

    // The agent sees the window as Talvoro's own and cannot act in it.
    assert.match(lines[0], / FOREGROUND \[Talvoro's own window: only the user acts in it\]$/);
    const client = await connectClient(app.url, app.key, 'e2e-wine-app-own');
    try {
      for (const [tool, args] of [['click', { x: left + 110, y: top + 400 }], ['type_text', { text: 'x' }], ['press', { keys: 'alt+f4' }]]) {
        const r = await client.callTool({ name: tool, arguments: args });
        assert.equal(r.content[0].text,
          `Error executing tool ${tool}: Aborted: input refused: that window is Talvoro's own; it takes input only from the user`);
      }
    } finally {
      await client.close();
    }
    assert.equal((await windowLines(app)).length, 1);
  } finally {
    if (app) await stopGroup(app.child);
    x.stop();
  }
});

// On a screen smaller than the window's least size (860 x 560) the screen wins: the window, frame
// and all, fits it.
test('talvoro.exe app under Wine fits a screen smaller than the window', { skip, timeout: 240000 }, async () => {
  const root = tempRoot('talvoro-wine-app-');
  const x = await startXvfb('800x600');
  let app;
  try {
    app = await startWineApp([], x.display, root);
    const lines = await firstWindowLines(app);
    assert.equal(lines.length, 1, lines.join('\n'));
    const m = lines[0].match(/"Talvoro" talvoro\.exe (-?\d+),(-?\d+) (\d+)x(\d+) FOREGROUND/);
    assert.ok(m, lines[0]);
    const [left, top, width, height] = m.slice(1).map(Number);
    assert.ok(left >= 0 && top >= 0 && left + width <= 800 && top + height <= 600, lines[0]);
    assert.ok(width >= 780 && height >= 580, `the window shrank more than the screen asks: ${lines[0]}`);
  } finally {
    if (app) await stopGroup(app.child);
    x.stop();
  }
});

test('talvoro.exe app --panel under Wine opens the panel above the bottom of the screen', { skip, timeout: 240000 }, async () => {
  const root = tempRoot('talvoro-wine-app-');
  const x = await startXvfb();
  let app;
  try {
    app = await startWineApp(['--panel'], x.display, root);
    const lines = await firstWindowLines(app);
    // 360 x 372 at 96 DPI, 12 px from the right and the bottom of the 1280 x 800 screen; the
    // main window stays hidden.
    assert.equal(lines.length, 1, lines.join('\n'));
    assert.match(lines[0], /"Talvoro" talvoro\.exe 908,416 360x372/);
    const [inside] = screenColours(x.display, root, [[1100, 700]]);
    assert.ok(near(inside, [0xff, 0xff, 0xff]), `panel ${inside}`);
  } finally {
    if (app) await stopGroup(app.child);
    x.stop();
  }
});

test('under Wine a second talvoro.exe app ends and the first shows its window', { skip, timeout: 300000 }, async () => {
  const root = tempRoot('talvoro-wine-app-');
  const x = await startXvfb();
  let app;
  try {
    app = await startWineApp(['--hidden'], x.display, root);
    assert.deepEqual(await windowLines(app), []);
    const second = spawnSync(wineRun, [exe, 'app'], { env: app.env, encoding: 'utf8', timeout: 120000 });
    assert.equal(second.status, 0, second.stderr);
    const lines = await firstWindowLines(app);
    assert.equal(lines.length, 1, lines.join('\n'));
    assert.match(lines[0], /"Talvoro" talvoro\.exe -?\d+,-?\d+ 10\d\dx7\d\d FOREGROUND/);
    // Still the first copy's server.
    assert.equal((await (await fetch(`http://127.0.0.1:${app.port}/health`)).json()).app, 'talvoro');
  } finally {
    if (app) await stopGroup(app.child);
    x.stop();
  }
});

// Xvfb has no tray of its own: Wine shows the icons in its "Wine System Tray" window at the top
// left, and hands a click on one to the program as Windows' shell does.
test('under Wine the tray icon opens the panel and its menu the window', { skip: skip || (!has('xdotool') && 'xdotool is not installed: skipped'), timeout: 240000 }, async () => {
  const root = tempRoot('talvoro-wine-app-');
  const x = await startXvfb();
  let app;
  const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: x.display } }).toString();
  const until = async (what, f) => {
    for (const end = Date.now() + 20000; Date.now() < end;) {
      const lines = await windowLines(app);
      if (f(lines)) return lines;
      await new Promise((r) => setTimeout(r, 500));
    }
    assert.fail(`${what} did not show`);
  };
  try {
    app = await startWineApp(['--hidden'], x.display, root);
    assert.deepEqual(await windowLines(app), []);
    let tray = '';
    for (const end = Date.now() + 20000; !tray && Date.now() < end;) {
      try { tray = xdo('search', '--name', 'Wine System Tray').split('\n')[0]; } catch { await new Promise((r) => setTimeout(r, 500)); }
    }
    assert.ok(tray, 'no tray window');
    const geometry = Object.fromEntries(xdo('getwindowgeometry', '--shell', tray).trim().split('\n').map((l) => l.split('=')));
    const [ix, iy] = [Number(geometry.X) + 10, Number(geometry.Y) + 10];
    // A click shorter than Wine's tray takes for one does nothing: the button is held a moment.
    xdo('mousemove', String(ix), String(iy), 'sleep', '0.3', 'mousedown', '1', 'sleep', '0.2', 'mouseup', '1');
    // The panel centred on the click is held 12 px inside the screen's left edge.
    await until('the panel', (lines) => lines.some((l) => /"Talvoro" talvoro\.exe 12,416 360x372/.test(l)));
    // A second click closes it.
    xdo('mousemove', String(ix), String(iy), 'sleep', '0.3', 'mousedown', '1', 'sleep', '0.2', 'mouseup', '1');
    await until('the hidden panel', (lines) => lines.length === 0);
    xdo('mousemove', String(ix), String(iy), 'sleep', '0.3', 'mousedown', '3', 'sleep', '0.2', 'mouseup', '3');
    await new Promise((r) => setTimeout(r, 3000));
    // The menu's second row, "Открыть окно".
    xdo('key', 'Down', 'Down', 'Return');
    await until('the main window', (lines) => lines.some((l) => /"Talvoro" talvoro\.exe -?\d+,-?\d+ 10\d\dx7\d\d/.test(l)));
  } finally {
    if (app) await stopGroup(app.child);
    x.stop();
  }
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The prefix gets the fixture faces, as Windows has its own: without them the window draws no text.
function fontsInPrefix() {
  const fonts = path.join(prefix, 'drive_c/windows/Fonts');
  fs.mkdirSync(fonts, { recursive: true });
  for (const f of fs.readdirSync(path.join(repo, 'build-win/fixtures/Fonts')))
    if (!fs.existsSync(path.join(fonts, f))) fs.copyFileSync(path.join(repo, 'build-win/fixtures/Fonts', f), path.join(fonts, f));
}

// What a user reads on the X screen: a picture of it at twice its size (the interface's 96-DPI text
// is small for OCR), read by the program's own OCR on the development host.
async function screenText(display, root, name) {
  const file = path.join(root, `${name}.png`);
  execFileSync('import', ['-display', display, '-window', 'root', '-resize', '200%', file]);
  if (process.env.TALVORO_E2E_SHOTS) fs.copyFileSync(file, path.join(process.env.TALVORO_E2E_SHOTS, `${name}.png`));
  return pictureText(file, 2560, 1600);
}

async function untilHealth(port) {
  for (const until = Date.now() + 90000; Date.now() < until;) {
    try {
      if ((await (await fetch(`http://127.0.0.1:${port}/health`)).json()).app === 'talvoro') return;
    } catch { /* not listening yet */ }
    await sleep(500);
  }
  assert.fail('nothing answers /health');
}

const xdoSkip = skip || (!has('xdotool') && 'xdotool is not installed: skipped');

test('under Wine talvoro.exe app takes the port over from a headless copy, and its Pause stops the agent', { skip: xdoSkip, timeout: 360000 }, async () => {
  const root = tempRoot('talvoro-wine-app-');
  const x = await startXvfb();
  let headless, app;
  try {
    freshWineServer();
    fontsInPrefix();
    const port = await freePort();
    const env = { ...process.env, DISPLAY: x.display, TALVORO_PORT: String(port), TALVORO_ROOT: winePath(root), TALVORO_THEME: 'light', TALVORO_LANG: 'ru' };
    // What a bridge starts when a client calls before Talvoro runs.
    headless = spawn(wineRun, [exe], { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
    let said = '';
    headless.stderr.on('data', (d) => { said += d; });
    const ended = new Promise((resolve) => headless.on('exit', (code) => resolve(code)));
    await waitForLine(headless.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp/, 120000);
    app = spawn(wineRun, [exe, 'app'], { env, detached: true, stdio: 'ignore' });
    assert.equal(await Promise.race([ended, sleep(90000).then(() => 'still running')]), 0, said);
    assert.match(said, new RegExp(`talvoro: the Talvoro window takes over port ${port}\\r?\\n`));
    await untilHealth(port);
    const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
    const url = `http://127.0.0.1:${port}/mcp`;
    const lines = await firstWindowLines({ url, key });
    assert.equal(lines.length, 1, lines.join('\n'));
    await sleep(1500);
    // The window's server runs: the usual status; Wine has no desktop duplication, which the
    // capture card says instead of a rate.
    const shown = await screenText(x.display, root, 'wine-takeover');
    assert.doesNotMatch(shown, /Сервер не запущен/);
    assert.match(shown, /нет захвата/);
    assert.doesNotMatch(shown, /\d+ fps/);
    assert.match((await (await fetch(`http://127.0.0.1:${port}/health`)).json()).capture.error, /^DXGI: /);
    // The window's Pause, clicked with the real mouse: the agent's next call is refused. The client
    // area (1040 x 700) sits in the frame Wine draws: borders left, right and below, a title above.
    const m = lines[0].match(/"Talvoro" talvoro\.exe (-?\d+),(-?\d+) (\d+)x(\d+)/);
    const border = (Number(m[3]) - 1040) / 2;
    const left = Number(m[1]) + border, top = Number(m[2]) + Number(m[4]) - 700 - border;
    // The status card's button: 16 px inside the card's right edge, 118 x 32 at y 69.
    const [bx, by] = [left + 220 + 28 + 820 - 56 - 16 - 118 + 59, top + 85];
    const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: x.display } }).toString();
    xdo('mousemove', String(bx), String(by), 'sleep', '0.3', 'mousedown', '1', 'sleep', '0.2', 'mouseup', '1');
    const client = await connectClient(url, key, 'e2e-wine-paused');
    try {
      let answer;
      for (const end = Date.now() + 20000; Date.now() < end;) {
        answer = await client.callTool({ name: 'windows', arguments: {} });
        if (answer.isError) break;
        await sleep(500);
      }
      assert.equal(answer.content[0].text, 'Error executing tool windows: PermissionError: talvoro is paused by the user ' +
        '(a click on the on-screen pill, or Продолжить in the Talvoro window, resumes). Wait for the user.');
    } finally {
      await client.close();
    }
  } finally {
    if (headless) await stopGroup(headless);
    if (app) await stopGroup(app);
    x.stop();
  }
});

test('under Wine talvoro.exe app on a port another program holds says so in its window', { skip, timeout: 300000 }, async () => {
  const root = tempRoot('talvoro-wine-app-');
  const other = net.createServer((socket) => socket.end('HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}'));
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const port = other.address().port;
  const x = await startXvfb();
  let app;
  try {
    freshWineServer();
    fontsInPrefix();
    const env = { ...process.env, DISPLAY: x.display, TALVORO_PORT: String(port), TALVORO_ROOT: winePath(root), TALVORO_THEME: 'light', TALVORO_LANG: 'ru' };
    app = spawn(wineRun, [exe, 'app'], { env, detached: true, stdio: 'ignore' });
    let windows = [];
    for (const until = Date.now() + 120000; windows.length === 0 && Date.now() < until;) {
      await sleep(1000);
      windows = programWindows(x.display, ['Talvoro']).filter((w) => w.width > 800);
    }
    assert.equal(windows.length, 1, 'the window did not show');
    await sleep(2000);
    const shown = await screenText(x.display, root, 'wine-port-in-use');
    // Read back by the stand-in's OCR, whose Russian reader may slip on the first word's letters.
    assert.match(shown, new RegExp(`не запущен: порт ${port} занят`));
    assert.doesNotMatch(shown, /Ожидание агента/);
  } finally {
    if (app) await stopGroup(app);
    x.stop();
    other.close();
  }
});

// Another program holds the port when the window starts and lets it go later: the window serves
// then; a bridge started in between starts no headless copy but waits for the window's server, and
// the window's Pause holds for that bridge's client.
test('under Wine talvoro.exe app serves once the port is free; a bridge started meanwhile reaches it, and Pause holds', { skip: xdoSkip, timeout: 360000 }, async () => {
  const root = tempRoot('talvoro-wine-app-');
  const other = net.createServer((socket) => socket.end('HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}'));
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const port = other.address().port;
  const x = await startXvfb();
  let app, client;
  try {
    freshWineServer();
    fontsInPrefix();
    const env = { ...process.env, DISPLAY: x.display, TALVORO_PORT: String(port), TALVORO_ROOT: winePath(root), TALVORO_THEME: 'light', TALVORO_LANG: 'ru' };
    app = spawn(wineRun, [exe, 'app'], { env, detached: true, stdio: 'ignore' });
    let windows = [];
    for (const until = Date.now() + 120000; windows.length === 0 && Date.now() < until;) {
      await sleep(1000);
      windows = programWindows(x.display, ['Talvoro']).filter((w) => w.width > 800);
    }
    assert.equal(windows.length, 1, 'the window did not show');
    await sleep(2000);
    assert.match(await screenText(x.display, root, 'wine-port-held'), new RegExp(`не запущен: порт ${port} занят`));
    // What an AI client that starts `talvoro bridge` meets now.
    const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
    const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');
    client = new Client({ name: 'e2e-wine-meanwhile', version: '1.0.0' });
    const connecting = client.connect(new StdioClientTransport({ command: wineRun, args: [exe, 'bridge'], env, stderr: 'ignore' }));
    connecting.catch(() => {});
    await sleep(4000);
    // It stops listening at once; connections it answered may end later.
    other.close();
    await connecting;
    const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
    const lines = await firstWindowLines({ url: `http://127.0.0.1:${port}/mcp`, key });
    assert.equal(lines.length, 1, lines.join('\n'));
    await sleep(1500);
    assert.doesNotMatch(await screenText(x.display, root, 'wine-port-freed'), /не запущен/);
    // The window's Pause, clicked with the real mouse, as in the take-over test.
    const m = lines[0].match(/"Talvoro" talvoro\.exe (-?\d+),(-?\d+) (\d+)x(\d+)/);
    const border = (Number(m[3]) - 1040) / 2;
    const left = Number(m[1]) + border, top = Number(m[2]) + Number(m[4]) - 700 - border;
    const [bx, by] = [left + 220 + 28 + 820 - 56 - 16 - 118 + 59, top + 85];
    execFileSync('xdotool', ['mousemove', String(bx), String(by), 'sleep', '0.3', 'mousedown', '1', 'sleep', '0.2', 'mouseup', '1'],
      { env: { ...process.env, DISPLAY: x.display } });
    let answer;
    for (const end = Date.now() + 20000; Date.now() < end;) {
      answer = await client.callTool({ name: 'windows', arguments: {} });
      if (answer.isError) break;
      await sleep(500);
    }
    assert.equal(answer.content[0].text, 'Error executing tool windows: PermissionError: talvoro is paused by the user ' +
      '(a click on the on-screen pill, or Продолжить in the Talvoro window, resumes). Wait for the user.');
    assert.equal((await (await fetch(`http://127.0.0.1:${port}/health`)).json()).paused, true);
  } finally {
    if (client) await client.close().catch(() => {});
    if (app) await stopGroup(app);
    x.stop();
    other.close();
  }
});
