// `talvoro app` on the development host: the window application on the stand-in desktop, its
// windows stand-in windows with the pictures it draws, serving MCP to the official client from its
// own thread. An unknown first word such as "App" is the headless server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { bin, startApp, connectClient, tempRoot, freePort, serverEnv, waitForLine } from './support.mjs';

// The colours at the points of a JPEG, read with Debian's Python imaging library.
function colours(root, bytes, points) {
  const file = path.join(root, 'shot.jpg');
  fs.writeFileSync(file, bytes);
  const out = execFileSync('/usr/bin/python3', ['-c', `
import json, sys
from PIL import Image
px = Image.open(sys.argv[1]).convert("RGB")
print(json.dumps([px.getpixel(tuple(p)) for p in json.loads(sys.argv[2])]))
`, file, JSON.stringify(points)]);
  return JSON.parse(out.toString());
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 6);

async function look(app) {
  const client = await connectClient(app.url, app.key, 'e2e-window-app');
  try {
    const map = (await client.callTool({ name: 'screen', arguments: {} })).content[0].text;
    const shot = await client.callTool({ name: 'screenshot', arguments: { max_side: 1920 } });
    const image = shot.content.find((c) => c.type === 'image');
    return { map, jpeg: Buffer.from(image.data, 'base64') };
  } finally {
    await client.close();
  }
}

test('talvoro app shows its window on the stand-in desktop and serves MCP', { timeout: 60000 }, async () => {
  const app = await startApp([], { env: { TALVORO_THEME: 'light' } });
  try {
    assert.match(app.log().split('\n')[0], /^\d\d:\d\d:\d\d talvoro\.exe 0\.1\.0 app \(administrator: false\)$/);
    const health = await (await fetch(`http://127.0.0.1:${app.port}/health`)).json();
    assert.equal(health.app, 'talvoro');
    const { map, jpeg } = await look(app);
    // The main window is in front, at its logical size on a 100 % screen.
    assert.match(map, /\nw\d+ "Talvoro" {2}120,60 1040x700 FOREGROUND\n/);
    const [inside, outside] = colours(app.root, jpeg, [[700, 500], [1700, 60]]);
    assert.ok(near(inside, [0xf4, 0xf4, 0xf2]), `window ${inside}`);
    assert.ok(!near(outside, [0xf4, 0xf4, 0xf2]), `desktop ${outside}`);
  } finally {
    await app.stop();
  }
});

test('talvoro app --hidden shows no window; --panel opens the panel above the taskbar', { timeout: 60000 }, async () => {
  const hidden = await startApp(['--hidden']);
  try {
    assert.doesNotMatch((await look(hidden)).map, /"Talvoro"/);
  } finally {
    await hidden.stop();
  }
  const panel = await startApp(['--panel'], { env: { TALVORO_THEME: 'dark' } });
  try {
    let seen;
    for (const until = Date.now() + 10000; Date.now() < until;) {
      seen = await look(panel);
      if (/"Talvoro"/.test(seen.map)) break;
    }
    // The demo scene's taskbar leaves a work area 1032 high: the panel sits 12 px above it.
    assert.match(seen.map, /\nw\d+ "Talvoro" {2}1548,648 360x372 FOREGROUND\n/);
    assert.doesNotMatch(seen.map, /1040x700/);
    const [inside] = colours(panel.root, seen.jpeg, [[1700, 900]]);
    assert.ok(near(inside, [0x26, 0x26, 0x29]), `panel ${inside}`);
  } finally {
    await panel.stop();
  }
});

test('an unknown first word such as "App" starts the headless server', { timeout: 60000 }, async () => {
  const root = tempRoot();
  const port = await freePort();
  const child = spawn(bin, ['App'], { env: serverEnv(root, port), stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    await waitForLine(child.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp/, 15000);
    assert.equal(fs.existsSync(path.join(root, 'Talvoro', 'talvoro.log')), false);
  } finally {
    child.kill('SIGKILL');
  }
});
