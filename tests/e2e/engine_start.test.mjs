// The engine's start in the headless server: what is in place before the capture takes its first
// frame, and what start-up tidies away.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, tempRoot } from './support.mjs';

test('an application the user blocked is never captured, not even at start', async () => {
  const root = tempRoot();
  fs.mkdirSync(path.join(root, 'Talvoro'));
  fs.writeFileSync(path.join(root, 'Talvoro', 'settings.json'), JSON.stringify({ block: ['game.exe'] }));
  const scene = path.join(root, 'scene.json');
  fs.writeFileSync(scene, JSON.stringify({
    windows: [{ id: 'game', title: 'Game', class: 'GameWindow', pid: 4100, exe: 'C:\\Games\\game.exe', rect: [0, 0, 1920, 1080] }],
    foreground: 'game',
  }));
  const server = await startServer({ root, env: { TALVORO_SIM_SCENE: scene } });
  try {
    const { capture } = await (await fetch(`http://127.0.0.1:${server.port}/health`)).json();
    assert.equal(capture.paused_blocked_app, true);
    assert.equal(capture.new_frames, 0);
  } finally {
    await server.stop();
  }
});

test('start-up removes the temporary files of saves that never finished', async () => {
  const root = tempRoot();
  const data = path.join(root, 'Talvoro');
  fs.mkdirSync(data);
  const stale = path.join(data, 'settings.json.0123456789abcdef.tmp');
  const fresh = path.join(data, 'settings.json.fedcba9876543210.tmp');
  fs.writeFileSync(stale, '{"port": 1');
  fs.writeFileSync(fresh, '{"port": 2');
  const hourAgo = new Date(Date.now() - 3600 * 1000);
  fs.utimesSync(stale, hourAgo, hourAgo);
  const server = await startServer({ root });
  try {
    assert.equal(fs.existsSync(stale), false);
    assert.equal(fs.existsSync(fresh), true);
  } finally {
    await server.stop();
  }
});

// While the OCR engines are being set up the status says so; "unavailable" would tell the agent
// that this machine has none.
test('the OCR is "starting" while its engines are set up, then shows its languages', async () => {
  const windir = path.join(path.dirname(path.dirname(process.env.TALVORO_BIN)), 'fixtures');
  const server = await startServer({ env: { WINDIR: windir } });
  try {
    const seen = [];
    for (let i = 0; i < 2000 && seen.at(-1) !== 'ru+en-US'; ++i) {
      const { ocr } = await (await fetch(`http://127.0.0.1:${server.port}/health`)).json();
      if (seen.at(-1) !== ocr) seen.push(ocr);
      await new Promise((r) => setTimeout(r, 5));
    }
    // Before the first scan asks for the engines nothing is known yet.
    if (seen[0] === 'unavailable') seen.shift();
    assert.deepEqual(seen, ['starting', 'ru+en-US']);
  } finally {
    await server.stop();
  }
});
