// The shell modes of the program as a user runs them, on a stand-in Windows in a temporary folder
// (TALVORO_SIM_ROOT: its shell, Task Scheduler and named objects, shared by every process started
// with it): the self-test with its second copy as a real second process, install with its lines
// and exit codes, and uninstall.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { bin, tempRoot } from './support.mjs';

function standInWindows() {
  const base = tempRoot('talvoro-shell-');
  const home = path.join(base, 'Users', 'u');
  const roaming = path.join(home, 'AppData', 'Roaming');
  const root = path.join(base, 'Talvoro');
  fs.mkdirSync(roaming, { recursive: true });
  fs.mkdirSync(root, { recursive: true });
  const system32 = path.join(base, 'Windows', 'System32');
  fs.mkdirSync(system32, { recursive: true });
  fs.writeFileSync(path.join(system32, 'schtasks.exe'), JSON.stringify({ sim_program: { opens_window: false, task_scheduler: true } }));
  const env = {
    ...process.env,
    TALVORO_SIM_ROOT: base,
    USERPROFILE: home,
    APPDATA: roaming,
    LOCALAPPDATA: path.join(home, 'AppData', 'Local'),
    TALVORO_ROOT: root,
    TALVORO_LANG: 'en',
  };
  const programs = path.join(roaming, 'Microsoft', 'Windows', 'Start Menu', 'Programs');
  const run = (args) => spawnSync(bin, args, { env, encoding: 'utf8', timeout: 30000 });
  return { base, root, env, programs, desktop: path.join(home, 'Desktop'), run };
}

test('the self-test passes its five checks with a second copy of the program', () => {
  const win = standInWindows();
  const r = win.run(['selftest-shell']);
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const lines = r.stdout.split('\n');
  assert.equal(lines.pop(), '');
  assert.deepEqual(lines.map((l) => l.slice(0, l.indexOf(':'))), [
    'ok   shortcut', 'ok   shortcut removed', 'ok   another copy runs', 'ok   second start refused', 'ok   free again',
  ]);
  assert.equal(lines[0], `ok   shortcut: target ${JSON.stringify(bin)}, arguments "app --hidden"`);
  assert.equal(lines[1], `ok   shortcut removed: ${path.join(win.programs, 'Talvoro-port-test.lnk')}`);
  assert.equal(fs.existsSync(path.join(win.programs, 'Talvoro-port-test.lnk')), false);
});

test('with another copy holding the guard, the guard is not free again', async () => {
  const win = standInWindows();
  const holder = spawn(bin, ['selftest-hold'], { env: win.env, stdio: 'ignore' });
  const ended = new Promise((resolve) => holder.on('exit', resolve));
  try {
    // Time for the holder to take the guard; it keeps it 5 s, long enough for the whole self-test.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const r = win.run(['selftest-shell']);
    assert.equal(r.status, 1, r.stdout);
    assert.match(r.stdout, /\nok   another copy runs: \nok   second start refused: \nFAIL free again: \(a running Talvoro holds the name\)\n$/);
  } finally {
    holder.kill();
    await ended;
  }
});

test('a link that cannot be made fails the first check and skips the second', () => {
  const win = standInWindows();
  fs.mkdirSync(path.dirname(win.programs), { recursive: true });
  fs.writeFileSync(win.programs, 'a file where the folder should be');
  const r = win.run(['selftest-shell']);
  assert.equal(r.status, 1);
  const lines = r.stdout.split('\n');
  assert.equal(lines[0], 'FAIL shortcut: OSError: The system cannot find the path specified.');
  assert.doesNotMatch(r.stdout, /shortcut removed/);
  assert.equal(lines[1], 'ok   another copy runs: ');
});

test('install makes the icon and the links, uninstall takes them away', () => {
  const win = standInWindows();
  const desktopLink = path.join(win.desktop, 'Talvoro.lnk');
  const menuLink = path.join(win.programs, 'Talvoro.lnk');
  const icon = path.join(win.root, 'icons', 'Talvoro-v4.ico');

  const dry = win.run(['install', '--dry-run']);
  assert.equal(dry.status, 0);
  assert.equal(dry.stdout, `would: icon ${icon}\nwould: shortcut ${desktopLink}\nwould: shortcut ${menuLink}\n`);
  assert.equal(fs.existsSync(icon), false);

  const real = win.run(['install']);
  assert.equal(real.status, 0, real.stdout);
  assert.equal(real.stdout, `ok: icon ${icon}\nok: shortcut ${desktopLink}\nok: shortcut ${menuLink}\n`);
  for (const link of [desktopLink, menuLink]) assert.ok(fs.statSync(link).size > 0x4c, link);
  assert.equal(fs.statSync(icon).size, 419110);

  const gone = win.run(['uninstall']);
  assert.equal(gone.status, 0);
  assert.equal(gone.stdout, '');
  assert.equal(fs.existsSync(desktopLink), false);
  assert.equal(fs.existsSync(menuLink), false);
  // Nothing there: it still ends well.
  assert.equal(win.run(['uninstall']).status, 0);
});

test('an install step that fails is reported, the later ones run, the exit code is 1', () => {
  const win = standInWindows();
  fs.mkdirSync(win.desktop, { recursive: true });
  // The desktop link's name is taken by a folder that cannot be deleted (it is not empty).
  fs.mkdirSync(path.join(win.desktop, 'Talvoro.lnk', 'inside'), { recursive: true });
  const r = win.run(['install']);
  assert.equal(r.status, 1);
  const lines = r.stdout.split('\n');
  assert.match(lines[1], /^FAILED: shortcut .+Talvoro\.lnk: OSError: Access is denied\.$/);
  assert.equal(lines[2], `ok: shortcut ${path.join(win.programs, 'Talvoro.lnk')}`);
});
