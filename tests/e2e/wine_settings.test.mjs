// The Settings page of talvoro.exe under Wine, clicked with real X pointer events: "Сохранить"
// writes settings.json in the prefix's data folder, and since Wine's schtasks never finds the
// administrator task, switching autostart on makes the Startup shortcut.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { tempRoot, freePort, startXvfb, stopGroup, connectClient, winePath, hasPrograms } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const exe = path.join(repo, 'build-win/app/talvoro.exe');
const wineRun = path.join(repo, 'scripts/wine-run');
const prefix = process.env.TALVORO_WINEPREFIX || path.join(process.env.HOME, '.cache/talvoro/wineprefix');

const skip = !hasPrograms(['wine', 'Xvfb', 'import', 'xdotool']) ? 'wine, Xvfb, ImageMagick or xdotool is not installed: skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: skipped` : false;

// The user folders of the prefix's profiles (one, named after the user Wine runs as).
function roamingFolders() {
  const users = path.join(prefix, 'drive_c/users');
  if (!fs.existsSync(users)) return [];
  return fs.readdirSync(users).map((u) => path.join(users, u, 'AppData/Roaming')).filter((p) => fs.existsSync(p));
}
const settingsFiles = () => roamingFolders().map((r) => path.join(r, 'Talvoro/settings.json'));
// Wine names the folder "StartUp"; Windows compares names without case.
const startupLinks = () => roamingFolders().flatMap((r) => {
  const programs = path.join(r, 'Microsoft/Windows/Start Menu/Programs');
  if (!fs.existsSync(programs)) return [];
  return fs.readdirSync(programs).filter((d) => d.toLowerCase() === 'startup').map((d) => path.join(programs, d, 'Talvoro.lnk'));
});

async function windowLines(url, key) {
  const client = await connectClient(url, key, 'e2e-wine-settings');
  try {
    const map = (await client.callTool({ name: 'screen', arguments: {} })).content[0].text;
    return map.split('\n').filter((l) => /^w\d+ "Talvoro"/.test(l));
  } finally {
    await client.close();
  }
}

function screenColour(display, root, [x, y]) {
  const file = path.join(root, 'screen.png');
  execFileSync('import', ['-display', display, '-window', 'root', file]);
  const out = execFileSync('/usr/bin/python3', ['-c', `
import sys
from PIL import Image
print(*Image.open(sys.argv[1]).convert("RGB").getpixel((int(sys.argv[2]), int(sys.argv[3]))))
`, file, String(x), String(y)]);
  return out.toString().trim().split(' ').map(Number);
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 24);

// The middles of the grey runs (switch knobs that are off) down one column of the screen.
function greyRuns(display, root, x, fromY, toY) {
  const file = path.join(root, 'screen.png');
  execFileSync('import', ['-display', display, '-window', 'root', file]);
  const out = execFileSync('/usr/bin/python3', ['-c', `
import sys
from PIL import Image
px = Image.open(sys.argv[1]).convert("RGB")
x, a, b = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
runs, start = [], None
for y in range(a, b):
    grey = all(abs(c - 0x55) <= 24 for c in px.getpixel((x, y)))
    if grey and start is None: start = y
    if not grey and start is not None:
        runs.append((start + y - 1) // 2); start = None
print(*runs)
`, file, String(x), String(fromY), String(toY)]);
  return out.toString().trim().split(' ').filter(Boolean).map(Number);
}

test('under Wine "Сохранить" writes settings.json and autostart makes the Startup shortcut', { skip, timeout: 300000 }, async () => {
  // The layout below is the fixture faces' in Russian: the prefix gets the faces, as Windows has its own.
  const fonts = path.join(prefix, 'drive_c/windows/Fonts');
  fs.mkdirSync(fonts, { recursive: true });
  for (const f of fs.readdirSync(path.join(repo, 'build-win/fixtures/Fonts')))
    if (!fs.existsSync(path.join(fonts, f))) fs.copyFileSync(path.join(repo, 'build-win/fixtures/Fonts', f), path.join(fonts, f));
  for (const f of [...settingsFiles(), ...startupLinks()]) fs.rmSync(f, { force: true });

  const root = tempRoot('talvoro-wine-settings-');
  const x = await startXvfb();
  const port = await freePort();
  const env = { ...process.env, DISPLAY: x.display, TALVORO_PORT: String(port), TALVORO_ROOT: winePath(root), TALVORO_THEME: 'light', TALVORO_LANG: 'ru' };
  const child = spawn(wineRun, [exe, 'app', '--panel'], { env, detached: true, stdio: 'ignore' });
  const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: x.display } }).toString();
  const clickAt = (cx, cy) => xdo('mousemove', String(cx), String(cy), 'sleep', '0.3', 'mousedown', '1', 'sleep', '0.2', 'mouseup', '1');
  try {
    let key;
    for (const until = Date.now() + 120000; !key && Date.now() < until;) {
      try {
        const health = await (await fetch(`http://127.0.0.1:${port}/health`)).json();
        if (health.app === 'talvoro') key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
      } catch {
        await new Promise((r) => setTimeout(r, 500));
      }
    }
    assert.ok(key, 'talvoro.exe app did not answer /health');
    const url = `http://127.0.0.1:${port}/mcp`;
    const until = async (what, f) => {
      for (const end = Date.now() + 30000; Date.now() < end;) {
        const lines = await windowLines(url, key);
        const found = lines.find(f);
        if (found) return found;
        await new Promise((r) => setTimeout(r, 500));
      }
      assert.fail(`${what} did not show`);
    };
    // The panel's gear opens the window at the Settings page.
    await until('the panel', (l) => / 908,416 360x372/.test(l));
    clickAt(908 + 360 - 54 + 19, 416 + 322 + 17);
    const line = await until('the main window', (l) => /"Talvoro" talvoro\.exe -?\d+,-?\d+ 10\d\dx7\d\d/.test(l));
    const m = line.match(/ (-?\d+),(-?\d+) (\d+)x(\d+)/);
    // Wine's frame: equal borders left, right and below, the caption above.
    const side = (Number(m[3]) - 1040) / 2;
    const left = Number(m[1]) + side, top = Number(m[2]) + Number(m[4]) - 700 - side;
    await new Promise((r) => setTimeout(r, 1500));

    // "Запускать вместе с Windows": its switch's left end is grey (its knob) while off, blue once on.
    // The voice commands card above the Behaviour card puts it below the fold: the page is turned
    // with the wheel until the two switches that are off one row apart ("Запускать свёрнутым в
    // трей", then this one) show.
    let rowY = 0;
    for (let turn = 0; turn < 30 && !rowY; ++turn) {
      const runs = greyRuns(x.display, root, left + 965, top + 60, top + 620);
      for (let i = 1; i < runs.length && !rowY; ++i) if (runs[i] - runs[i - 1] >= 30 && runs[i] - runs[i - 1] <= 42) rowY = runs[i];
      if (!rowY) {
        xdo('mousemove', String(left + 600), String(top + 400), 'click', '5');
        await new Promise((r) => setTimeout(r, 400));
      }
    }
    assert.ok(rowY, 'the autostart row did not show');
    const autostart = [left + 978, rowY];
    const knob = [left + 965, rowY];
    assert.ok(near(screenColour(x.display, root, knob), [0x55, 0x55, 0x55]), `switch off ${screenColour(x.display, root, knob)}`);
    clickAt(...autostart);
    await new Promise((r) => setTimeout(r, 1500));
    assert.ok(near(screenColour(x.display, root, knob), [0x25, 0x63, 0xc9]), `switch on ${screenColour(x.display, root, knob)}`);
    assert.deepEqual(settingsFiles().filter((f) => fs.existsSync(f)), [], 'a row alone wrote the settings');

    clickAt(left + 299, top + 661);
    let saved;
    for (const end = Date.now() + 20000; !saved && Date.now() < end;) {
      saved = settingsFiles().find((f) => fs.existsSync(f));
      if (!saved) await new Promise((r) => setTimeout(r, 500));
    }
    assert.ok(saved, 'no settings.json in the prefix');
    const settings = JSON.parse(fs.readFileSync(saved, 'utf8'));
    assert.deepEqual(Object.keys(settings), ['port', 'fps', 'idle_fps', 'ocr', 'detector', 'hybrid', 'indicator', 'hotkey',
      'start_hidden', 'answer_panel', 'answer_key', 'share_overlays', 'allow_takeover', 'block']);
    assert.equal(settings.port, 8765);
    assert.equal(settings.fps, 60);
    assert.equal(settings.ocr, 'auto');
    assert.deepEqual(settings.block, []);
    // The save asks Wine's schtasks twice before it makes the link, each a process of its own.
    let link = false;
    for (const end = Date.now() + 30000; !link && Date.now() < end;) {
      link = startupLinks().some((f) => fs.existsSync(f));
      if (!link) await new Promise((r) => setTimeout(r, 500));
    }
    assert.ok(link, 'no Startup shortcut');
  } finally {
    await stopGroup(child);
    x.stop();
    for (const f of [...settingsFiles(), ...startupLinks()]) fs.rmSync(f, { force: true });
  }
});
