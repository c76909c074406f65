// talvoro.exe under Wine on an X server of the test's own: the first tool call over MCP puts the
// status pill on screen as a layered window, and highlight puts up a frame until clear_highlight.
// The screenshot of the whole screen during the highlight is kept in the build folder
// (wine_overlays.png) for a person to look at.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { tempRoot, waitForLine, stopGroup, connectClient, startWineServer, hasPrograms, programWindows } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const exe = path.join(repo, 'build-win/app/talvoro.exe');
const shot = path.join(repo, 'build-win/wine_overlays.png');

const skip = !hasPrograms(['wine', 'Xvfb', 'import', 'xwininfo']) ? 'wine, Xvfb, ImageMagick or xwininfo is missing: the Wine overlay run is skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: the Wine overlay run is skipped` : false;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// An X server on a free display number, which it reports on the given descriptor.
async function startX() {
  const x = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const m = await waitForLine(x.stdout, /(\d+)\n/, 20000);
  return { x, display: `:${m[1]}` };
}

// The program's top-level X windows named as the overlays are, with their sizes.
const overlayWindows = (display) => programWindows(display, ['Talvoro: агент работает', 'talvoro highlight']);

test('talvoro.exe shows the pill after the first tool call and a highlight frame', { skip, timeout: 180000 }, async () => {
  const root = tempRoot('talvoro-wine-overlays-');
  const { x, display } = await startX();
  let server;
  let client;
  try {
    server = await startWineServer(exe, root, { ...process.env, DISPLAY: display });
    client = await connectClient(server.url, server.key, 'e2e-wine-overlays');
    assert.deepEqual(overlayWindows(display), [], 'no pill before the first tool call');
    const listed = await client.callTool({ name: 'windows', arguments: {} });
    assert.equal(listed.isError ?? false, false);
    let pill = [];
    for (let i = 0; i < 50 && pill.length === 0; ++i) {
      await sleep(100);
      pill = overlayWindows(display).filter((w) => w.title === 'Talvoro: агент работает');
    }
    assert.equal(pill.length, 1);
    assert.equal(pill[0].width, 340);
    assert.equal(pill[0].height, 64);
    const shown = await client.callTool({ name: 'highlight', arguments: { x: 640, y: 300, label: 'Здесь', move_mouse: false } });
    assert.equal(shown.content[0].text,
      'highlighted 1 area at @640,300; mouse left where it was. It disappears when the user moves the mouse or after 30s.');
    const frames = overlayWindows(display).filter((w) => w.title === 'talvoro highlight');
    assert.equal(frames.length, 1);
    assert.equal(frames[0].x, 640 - 24 - 18);
    assert.ok(frames[0].y < 300 - 24 - 18, 'the label sits above the frame');
    await sleep(2000);  // the pill faded in, the frame's pulse is over
    execFileSync('import', ['-window', 'root', shot], { env: { ...process.env, DISPLAY: display } });
    assert.ok(fs.statSync(shot).size > 0);
    const cleared = await client.callTool({ name: 'clear_highlight', arguments: {} });
    assert.equal(cleared.content[0].text, 'highlight cleared');
    let left = frames;
    for (let i = 0; i < 30 && left.length > 0; ++i) {
      await sleep(100);
      left = overlayWindows(display).filter((w) => w.title === 'talvoro highlight');
    }
    assert.deepEqual(left, []);
  } finally {
    await client?.close().catch(() => {});
    if (server) await stopGroup(server.child);
    x.kill('SIGTERM');
  }
});
