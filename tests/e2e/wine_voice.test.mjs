// Voice commands under Wine: talvoro.exe app with voice on installs its keyboard hook, and the
// voice key pressed through the X server into its window (xdotool; SendInput's events are injected and ignored)
// starts and ends a command. Wine's audio here has no capture device, so the command ends with the
// microphone's failure, which the log shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { tempRoot, freePort, startXvfb, stopGroup, winePath } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const exe = path.join(repo, 'build-win/app/talvoro.exe');
const wineRun = path.join(repo, 'scripts/wine-run');

function has(command) {
  try { execFileSync('sh', ['-c', `command -v ${command}`], { stdio: 'ignore' }); return true; } catch { return false; }
}

const skip = !has('wine') || !has('Xvfb') || !has('xdotool') ? 'wine, Xvfb or xdotool is not installed: skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: skipped` : false;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('under Wine the voice key held through the X server records and ends a command', { skip, timeout: 240000 }, async () => {
  const root = tempRoot('talvoro-wine-voice-');
  // Wine gives its programs the prefix's own APPDATA: the data folder is the prefix user's.
  const prefix = process.env.WINEPREFIX || process.env.TALVORO_WINEPREFIX || path.join(os.homedir(), '.cache/talvoro/wineprefix');
  const data = path.join(prefix, 'drive_c/users', os.userInfo().username, 'AppData/Roaming/Talvoro');
  fs.mkdirSync(data, { recursive: true });
  const settingsFile = path.join(data, 'settings.json');
  const before = fs.existsSync(settingsFile) ? fs.readFileSync(settingsFile) : null;
  // The speech model runs only on the CPU under Wine.
  fs.writeFileSync(settingsFile, JSON.stringify({ voice: true, detector_cpu: true, indicator: false }));
  const logFile = path.join(data, 'talvoro.log');
  const start = fs.existsSync(logFile) ? fs.statSync(logFile).size : 0;
  const log = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile).subarray(start).toString('utf8') : '');
  const x = await startXvfb();
  const port = await freePort();
  const env = { ...process.env, DISPLAY: x.display, TALVORO_PORT: String(port), TALVORO_ROOT: winePath(root) };
  const child = spawn(wineRun, [exe, 'app'], { env, detached: true, stdio: 'ignore' });
  const until = async (what, re) => {
    for (const end = Date.now() + 90000; Date.now() < end;) {
      if (re.test(log())) return;
      await sleep(300);
    }
    assert.fail(`${what}: no line ${re} in the log:\n${log()}`);
  };
  try {
    await until('the hook', /voice: keyboard hook installed/);
    const xdo = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: x.display } }).toString();
    // X sends the keys to the focused window: Wine sees them only while one of its windows has it.
    let window = '';
    for (const end = Date.now() + 60000; !window && Date.now() < end;) {
      try { window = xdo('search', '--onlyvisible', '--name', '^Talvoro$').split('\n')[0]; } catch { await sleep(500); }
    }
    assert.ok(window, 'no Talvoro window');
    let focused = false;
    for (let i = 0; i < 40 && !focused; i++) {
      try { xdo('windowfocus', '--sync', window); focused = true; } catch { await sleep(250); }
    }
    assert.ok(focused, 'the window never took the focus');
    await sleep(500);
    xdo('keydown', 'Control_R', 'sleep', '0.8', 'keyup', 'Control_R');
    await until('the key down', /voice: key down, recording/);
    await until('the key up', /voice: key up after 0\.[789]\d s|voice: key up after 1\.\d\d s/);
    await until('the end of the command', /voice: failed: /);
    assert.match(log(), /voice: \d+\.\d s of audio from ""/);
  } finally {
    await stopGroup(child);
    x.stop();
    if (before) fs.writeFileSync(settingsFile, before);
    else fs.rmSync(settingsFile, { force: true });
  }
});
