// `talvoro app` on the development host: the window application on the stand-in desktop, its
// windows stand-in windows with the pictures it draws, serving MCP to the official client from its
// own thread. An unknown first word such as "App" is the headless server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { require, bin, startApp, serversUsing, connectClient, callText, tempRoot, freePort, serverEnv, waitForLine } from './support.mjs';

const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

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
    assert.match(map, /\nw\d+ "Talvoro" {2}120,60 1040x700 FOREGROUND \[Talvoro's own window: only the user acts in it\]\n/);
    // The sidebar between the page rows and the emergency box, and the desktop beside the window.
    const [inside, outside] = colours(app.root, jpeg, [[230, 460], [1700, 60]]);
    assert.ok(near(inside, [0xec, 0xec, 0xea]), `window ${inside}`);
    assert.ok(!near(outside, [0xec, 0xec, 0xea]), `desktop ${outside}`);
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
    // The window is listed a moment before its first picture is drawn: both are waited for.
    let seen;
    let inside;
    for (const until = Date.now() + 10000; Date.now() < until;) {
      seen = await look(panel);
      [inside] = colours(panel.root, seen.jpeg, [[1700, 900]]);
      if (/"Talvoro"/.test(seen.map) && near(inside, [0x26, 0x26, 0x29])) break;
    }
    // The demo scene's taskbar leaves a work area 1032 high: the panel sits 12 px above it.
    assert.match(seen.map, /\nw\d+ "Talvoro" {2}1548,648 360x372 FOREGROUND \[Talvoro's own window: only the user acts in it\]\n/);
    assert.doesNotMatch(seen.map, /1040x700/);
    assert.ok(near(inside, [0x26, 0x26, 0x29]), `panel ${inside}`);
  } finally {
    await panel.stop();
  }
});

test('the agent sees the window of talvoro app by its line alone, marked as Talvoro\'s own, and cannot act in it', { timeout: 60000 }, async () => {
  const app = await startApp([], { env: { TALVORO_LANG: 'en' } });
  const client = await connectClient(app.url, app.key, 'e2e-window-app-own');
  const call = (name, args) => callText(client, name, args);
  try {
    const own = /(?:^|\n)(w(\d+)) "Talvoro" {2}120,60 1040x700 FOREGROUND \[Talvoro's own window: only the user acts in it\]/;
    let listed = '';
    for (const until = Date.now() + 10000; !own.test(listed) && Date.now() < until;) listed = await call('windows');
    assert.match(listed, own);
    const map = await call('screen');
    const [, , n] = map.match(own);
    // The window is listed by its line alone: nothing in it is read, as nothing in it is the agent's.
    assert.doesNotMatch(map, new RegExp(`\\n\\s+${n}\\.\\S+ `), map);
    const refused = (tool) =>
      `ERROR Error executing tool ${tool}: Aborted: input refused: that window is Talvoro's own; it takes input only from the user`;
    const calls = [
      ['click', { x: 640, y: 410 }], ['type_text', { text: 'x' }],
      ['press', { keys: 'alt+f4' }], ['press', { keys: 'tab', window: 'Talvoro' }], ['scroll', { x: 640, y: 410 }],
      ['move_mouse', { x: 640, y: 410 }], ['drag', { x1: 640, y1: 410, x2: 1500, y2: 900 }],
      ['activate_window', { window: 'Talvoro' }],
    ];
    for (const [tool, args] of calls) assert.equal(await call(tool, args), refused(tool), `${tool} ${JSON.stringify(args)}`);
    assert.match(await call('windows'), own);
    assert.equal(app.child.exitCode, null);
  } finally {
    await client.close();
    await app.stop();
  }
});

// A second start in the same stand-in Windows: a process of its own that ends at once.
function secondStart(app, args = []) {
  return spawnSync(bin, ['app', ...args], {
    env: serverEnv(app.root, app.port, { TALVORO_SIM_ROOT: app.root }), encoding: 'utf8', timeout: 30000,
  });
}

async function untilMap(app, re) {
  let map = '';
  for (const until = Date.now() + 10000; Date.now() < until;) {
    map = (await look(app)).map;
    if (re.test(map)) return map;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`not in the map within 10 s: ${re}\n${map}`);
}

test('a second talvoro app asks the running copy for its window or its panel and ends', { timeout: 90000 }, async () => {
  const app = await startApp(['--hidden']);
  try {
    // The listener is up once the server serves; the copy shows nothing yet.
    assert.doesNotMatch((await look(app)).map, /"Talvoro"/);
    const panel = secondStart(app, ['--panel']);
    assert.equal(panel.status, 0, panel.stderr);
    await untilMap(app, /\nw\d+ "Talvoro" {2}1548,648 360x372 FOREGROUND \[Talvoro's own window: only the user acts in it\]\n/);
    const window = secondStart(app);
    assert.equal(window.status, 0, window.stderr);
    await untilMap(app, /\nw\d+ "Talvoro" {2}120,60 1040x700 FOREGROUND \[Talvoro's own window: only the user acts in it\]\n/);
    const lines = app.log().split('\n').filter((l) => / talvoro\.exe 0\.1\.0 app/.test(l)).map((l) => l.slice(9));
    assert.deepEqual(lines, [
      'talvoro.exe 0.1.0 app --hidden (administrator: false)',
      'talvoro.exe 0.1.0 app --panel (administrator: false)',
      'talvoro.exe 0.1.0 app (administrator: false)',
    ]);
    assert.equal(app.child.exitCode, null);
  } finally {
    await app.stop();
  }
});

// The stand-in's task starts its program with its arguments; these make a picture file and end,
// as when the task runs and no elevated copy comes.
test('when the administrator task runs but no elevated copy comes, the program starts without it', { timeout: 90000 }, async () => {
  const root = tempRoot('talvoro-app-');
  const system32 = path.join(root, 'Windows', 'System32');
  fs.mkdirSync(path.join(system32, 'Tasks'), { recursive: true });
  fs.writeFileSync(path.join(system32, 'schtasks.exe'), JSON.stringify({ sim_program: { opens_window: false, task_scheduler: true } }));
  const marker = path.join(root, 'task-ran.ico');
  fs.writeFileSync(path.join(system32, 'Tasks', 'Talvoro (admin)'), `<?xml version="1.0" encoding="UTF-16"?>
<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task">
  <Principals><Principal id="Author"><RunLevel>HighestAvailable</RunLevel></Principal></Principals>
  <Actions Context="Author"><Exec><Command>${bin}</Command><Arguments>--write-ico ${marker}</Arguments></Exec></Actions>
</Task>
`);
  const started = Date.now();
  const app = await startApp([], { root, wait: 40000 });
  try {
    assert.ok(Date.now() - started >= 19000, `served after ${Date.now() - started} ms`);
    assert.ok(fs.existsSync(marker), 'the task did not run');
    assert.match(app.log(), /\d\d:\d\d:\d\d talvoro: no elevated copy started; starting without administrator rights\n/);
    await untilMap(app, /\nw\d+ "Talvoro" {2}120,60 1040x700 FOREGROUND \[Talvoro's own window: only the user acts in it\]\n/);
  } finally {
    await app.stop();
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

async function endHeadlessCopies(root) {
  for (let i = 0; i < 50 && serversUsing(root).length > 0; ++i) {
    for (const pid of serversUsing(root)) { try { process.kill(pid, i < 25 ? 'SIGINT' : 'SIGKILL'); } catch { } }
    await new Promise((r) => setTimeout(r, 100));
  }
}

// An AI client that runs `talvoro bridge`, as Claude Desktop does.
async function bridgeClient(env, name) {
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: bin, args: ['bridge'], env, stderr: 'ignore' }));
  return client;
}

// A call that waits for a text that never comes: it is still in flight at the take-over.
const longWait = (client) =>
  client.callTool({ name: 'wait', arguments: { text: 'no such text anywhere', timeout: 30 } }, undefined, { timeout: 25000 });

test('talvoro app takes the port over from the headless copy a bridge started; the bridge\'s client goes on', { timeout: 120000 }, async () => {
  const root = tempRoot('talvoro-app-');
  const port = await freePort();
  const env = serverEnv(root, port, { TALVORO_SIM_ROOT: root });
  const before = await bridgeClient(env, 'e2e-before');
  let app, http;
  try {
    const [headless] = serversUsing(root);
    assert.ok(headless, 'the bridge started no headless copy');
    // Calls in flight at the hand-over, over the bridge and over HTTP: the copy that leaves answers them.
    http = await connectClient(`http://127.0.0.1:${port}/mcp`, fs.readFileSync(path.join(root, '.mcp_key'), 'utf8'), 'e2e-http');
    const ended = /talvoro's server stopped before this call was answered/;
    const cut = [assert.rejects(longWait(before), ended), assert.rejects(longWait(http), ended)];
    app = await startApp([], { root, port, env: { TALVORO_THEME: 'light' } });
    assert.match(app.log(), /talvoro: port \d+ is served by Talvoro without a window; it is asked to hand the port over\n(.*\n)*talvoro\.exe on http:/);
    await Promise.all(cut);
    for (const until = Date.now() + 10000; serversUsing(root).includes(headless) && Date.now() < until;)
      await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(serversUsing(root), [], 'the headless copy still runs');
    // The same client reaches the window application: its bridge made a new session there.
    const own = /\nw\d+ "Talvoro" {2}120,60 1040x700 FOREGROUND[ \n]/;
    let map = '';
    for (const until = Date.now() + 10000; !own.test(map) && Date.now() < until;)
      map = (await before.callTool({ name: 'screen', arguments: {} })).content[0].text;
    assert.match(map, own);
    await before.close();
    assert.deepEqual(serversUsing(root), [], 'a bridge started another headless copy');
  } finally {
    await before.close().catch(() => {});
    if (http) await http.close().catch(() => {});
    if (app) await app.stop();
    await endHeadlessCopies(root);
  }
});

test('talvoro app on a port another program listens on leaves it alone and runs on', { timeout: 60000 }, async () => {
  const root = tempRoot('talvoro-app-');
  const other = net.createServer((socket) => socket.end('HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}'));
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const port = other.address().port;
  const child = spawn(bin, ['app'], { env: serverEnv(root, port, { TALVORO_SIM_ROOT: root }), stdio: 'ignore' });
  const log = path.join(root, 'Talvoro', 'talvoro.log');
  try {
    let text = '';
    for (const until = Date.now() + 15000; Date.now() < until && !/did not start/.test(text);) {
      await new Promise((r) => setTimeout(r, 100));
      try { text = fs.readFileSync(log, 'utf8'); } catch { }
    }
    assert.match(text, new RegExp(`talvoro: the MCP server did not start: port ${port}: `));
    assert.doesNotMatch(text, /asked to hand the port over/);
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(child.exitCode, null, 'the window application ended');
  } finally {
    child.kill('SIGKILL');
    other.close();
  }
});

// 1040 x 700 logical pixels are 1560 x 1050 at 150 %: on a 1280 x 800 screen the window fills the
// work area above the taskbar, and no more.
test('at 150 % on a small screen the window fits the work area', { timeout: 60000 }, async () => {
  const root = tempRoot('talvoro-app-');
  const scene = path.join(root, 'scene.json');
  fs.writeFileSync(scene, JSON.stringify({
    screen: { width: 1280, height: 800, dpi: 144, work_area: [0, 0, 1280, 760] },
    windows: [{ id: 'taskbar', title: 'Taskbar', pid: 30, exe: 'C:\\Windows\\explorer.exe', rect: [0, 760, 1280, 800], fill: '#202020' }],
  }));
  // The build's fixture Windows folder, with Debian's faces under Windows font names.
  const windir = path.join(path.dirname(path.dirname(bin)), 'fixtures');
  const app = await startApp([], { root, env: { TALVORO_SIM_SCENE: scene, TALVORO_THEME: 'light', WINDIR: windir } });
  try {
    await untilMap(app, /\nw\d+ "Talvoro" {2}0,0 1280x760 FOREGROUND[ \n]/);
    const { jpeg } = await look(app);
    if (process.env.TALVORO_E2E_SHOTS) fs.writeFileSync(path.join(process.env.TALVORO_E2E_SHOTS, 'fitted.jpg'), jpeg);
  } finally {
    await app.stop();
  }
});

// Another program holds the port when the window starts and lets it go later: the window serves
// then, and a bridge started in between starts no copy of its own but waits for the window's
// server.
test('talvoro app serves once the program on its port ends; a bridge started meanwhile reaches it', { timeout: 120000 }, async () => {
  const root = tempRoot('talvoro-app-');
  const other = net.createServer((socket) => socket.end('HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}'));
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const port = other.address().port;
  const env = serverEnv(root, port, { TALVORO_SIM_ROOT: root });
  const child = spawn(bin, ['app'], { env: { ...env, TALVORO_THEME: 'light' }, stdio: 'ignore' });
  const log = path.join(root, 'Talvoro', 'talvoro.log');
  const readLog = () => { try { return fs.readFileSync(log, 'utf8'); } catch { return ''; } };
  let client;
  try {
    for (const until = Date.now() + 15000; Date.now() < until && !/did not start/.test(readLog());)
      await new Promise((r) => setTimeout(r, 100));
    assert.match(readLog(), new RegExp(`talvoro: the MCP server did not start: port ${port}: `));
    const connecting = bridgeClient(env, 'e2e-meanwhile');
    connecting.catch(() => {});
    await new Promise((r) => setTimeout(r, 2000));
    assert.deepEqual(serversUsing(root), [], 'the bridge started a headless copy beside the window');
    // It stops listening at once; connections it answered may end later.
    other.close();
    client = await connecting;
    const own = /\nw\d+ "Talvoro" {2}120,60 1040x700 FOREGROUND[ \n]/;
    let map = '';
    for (const until = Date.now() + 10000; !own.test(map) && Date.now() < until;)
      map = (await client.callTool({ name: 'screen', arguments: {} })).content[0].text;
    assert.match(map, own);
    assert.deepEqual(serversUsing(root), []);
    const text = readLog();
    assert.equal(text.match(/did not start/g).length, 1, 'the same failure is logged once');
    assert.match(text, new RegExp(`did not start: port ${port}: .*\\n(.*\\n)*.*talvoro\\.exe on http://127\\.0\\.0\\.1:${port}/mcp\\n`));
  } finally {
    if (client) await client.close().catch(() => {});
    child.kill('SIGKILL');
    other.close();
    await endHeadlessCopies(root);
  }
});

test('a bridge beside a window application that cannot serve says why after its wait', { timeout: 90000 }, async () => {
  const root = tempRoot('talvoro-app-');
  const other = net.createServer((socket) => socket.end('HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}'));
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const port = other.address().port;
  const env = serverEnv(root, port, { TALVORO_SIM_ROOT: root });
  const child = spawn(bin, ['app'], { env, stdio: 'ignore' });
  const log = path.join(root, 'Talvoro', 'talvoro.log');
  try {
    for (const until = Date.now() + 15000; Date.now() < until;) {
      let text = '';
      try { text = fs.readFileSync(log, 'utf8'); } catch { }
      if (/did not start/.test(text)) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    const bridge = spawnSync(bin, ['bridge'], { env, input: '', encoding: 'utf8', timeout: 60000 });
    assert.equal(bridge.status, 1, bridge.stderr);
    assert.equal(bridge.stderr, `talvoro bridge: talvoro app did not start on port ${port}\n` +
      `talvoro bridge: the Talvoro window runs but its server does not: "Server not running: port ${port} is in use. ` +
      'Another program listens on it. Change the port on the Settings page"\n');
    assert.deepEqual(serversUsing(root), [], 'the bridge started a headless copy beside the window');
  } finally {
    child.kill('SIGKILL');
    other.close();
    await endHeadlessCopies(root);
  }
});

// As Explorer starts it: no arguments, no console and no standard handles. The stand-in has no
// consoles; a program started with its three standard descriptors closed stands for that start.
test('talvoro with no arguments, no console and no standard handles runs the window application', { timeout: 60000 }, async () => {
  const root = tempRoot('talvoro-app-');
  const port = await freePort();
  const child = spawn('/bin/sh', ['-c', 'exec "$0" <&- >&- 2>&-', bin],
    { env: serverEnv(root, port, { TALVORO_SIM_ROOT: root }), stdio: 'ignore' });
  const log = path.join(root, 'Talvoro', 'talvoro.log');
  try {
    let text = '';
    for (const until = Date.now() + 15000; Date.now() < until && !/talvoro\.exe on /.test(text);) {
      await new Promise((r) => setTimeout(r, 100));
      try { text = fs.readFileSync(log, 'utf8'); } catch { }
    }
    assert.match(text, /^\d\d:\d\d:\d\d talvoro\.exe 0\.1\.0 \(administrator: false\)\n/);
    assert.match(text, new RegExp(`talvoro\\.exe on http://127\\.0\\.0\\.1:${port}/mcp`));
    const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
    const app = { url: `http://127.0.0.1:${port}/mcp`, key, root };
    assert.match((await look(app)).map, /\nw\d+ "Talvoro" {2}120,60 1040x700 FOREGROUND[ \n]/);
  } finally {
    child.kill('SIGKILL');
  }
});
