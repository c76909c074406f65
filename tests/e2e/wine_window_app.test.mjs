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
import { tempRoot, freePort, startXvfb, stopGroup, connectClient, winePath } from './support.mjs';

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
async function startWineApp(args, display, root) {
  // A Wine server left by the test before is bound to that test's X server, now gone: a program
  // that joined it would put its tray icon there, not on this display.
  const prefix = process.env.WINEPREFIX ?? process.env.TALVORO_WINEPREFIX ?? path.join(os.homedir(), '.cache/talvoro/wineprefix');
  // One that has not ended within a minute holds a program some run left behind.
  const wineEnv = { ...process.env, WINEPREFIX: prefix };
  if (spawnSync('wineserver', ['-w'], { env: wineEnv, timeout: 60000 }).status !== 0) {
    spawnSync('wineserver', ['-k'], { env: wineEnv, timeout: 10000 });
    spawnSync('wineserver', ['-w'], { env: wineEnv, timeout: 10000 });
  }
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
