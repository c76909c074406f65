// `talvoro --render-window [kind] [file] [dark]`: the program draws a page of its window or its
// status panel into a picture and ends, natively with the screen engine started on the stand-in
// desktop, and as talvoro.exe under Wine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bin, tempRoot, winePath } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const fixtures = path.join(path.dirname(path.dirname(bin)), 'fixtures');

// Width and height from a PNG file's header; none for another file.
function pngSize(file) {
  const b = fs.readFileSync(file);
  if (b.subarray(1, 4).toString('latin1') !== 'PNG') return null;
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

test('--render-window starts the engine and draws the page or the panel', () => {
  const root = tempRoot('talvoro-render-');
  const env = { ...process.env, APPDATA: root, WINDIR: fixtures, TALVORO_ROOT: root };
  delete env.TALVORO_RENDER_DEMO;
  delete env.TALVORO_RENDER_H;
  const run = (args, extra = {}) =>
    spawnSync(bin, args, { cwd: root, encoding: 'utf8', env: { ...env, ...extra }, timeout: 60000 });

  // The stand-in's demo scene scanned after the engine's 1.5 s: its windows are in the map.
  const map = run(['--render-window', 'map', 'map.png']);
  assert.equal(map.status, 0, map.stderr);
  assert.deepEqual(pngSize(path.join(root, 'map.png')), [2080, 1400]);

  const panel = run(['--render-window', 'panel', 'panel.png', 'dark'], { TALVORO_RENDER_H: '900' });
  assert.equal(panel.status, 0, panel.stderr);
  assert.deepEqual(pngSize(path.join(root, 'panel.png')), [720, 744]);

  const tall = run(['--render-window'], { TALVORO_RENDER_DEMO: '1', TALVORO_RENDER_H: '900' });
  assert.equal(tall.status, 0, tall.stderr);
  assert.deepEqual(pngSize(path.join(root, 'window.png')), [2080, 1800]);

  const text = run(['--render-window', 'overview', 'window.txt'], { TALVORO_RENDER_DEMO: '1' });
  assert.equal(text.status, 0, text.stderr);
  assert.equal(text.stdout + text.stderr, '');
  assert.equal(fs.existsSync(path.join(root, 'window.txt')), false);
});

const exe = path.join(repo, 'build-win/app/talvoro.exe');
function hasWine() {
  try { execFileSync('sh', ['-c', 'command -v wine && command -v Xvfb'], { stdio: 'ignore' }); return true; } catch { return false; }
}
const skip = !hasWine() ? 'wine or Xvfb is not installed: the Windows run is skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: the Windows run is skipped` : false;

// The picture goes where the Windows path says.
test('talvoro.exe --render-window under Wine', { skip, timeout: 180000 }, () => {
  const root = tempRoot('talvoro-render-wine-');
  const env = { ...process.env, TALVORO_ROOT: winePath(root) };
  delete env.DISPLAY;
  delete env.TALVORO_RENDER_H;
  for (const [kind, file] of [['overview', 'overview.png'], ['panel', 'panel.png']]) {
    const r = spawnSync(path.join(repo, 'scripts/wine-run'), [exe, '--render-window', kind, winePath(path.join(root, file))],
      { env: { ...env, TALVORO_RENDER_DEMO: '1' }, encoding: 'utf8', timeout: 170000 });
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(pngSize(path.join(root, file)), kind === 'panel' ? [720, 744] : [2080, 1400]);
  }
});
