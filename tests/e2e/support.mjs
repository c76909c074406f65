// Shared pieces of the end-to-end tests: a headless server in a temporary root on a free port,
// and the official MCP SDK loaded from the dependency folder.
import { spawn, execFileSync } from 'node:child_process';
import net from 'node:net';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import assert from 'node:assert/strict';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { after } from 'node:test';

export const require = createRequire(import.meta.url);
export const bin = process.env.TALVORO_BIN;

// Temporary roots go when the test file's process ends, whatever its outcome.
const roots = [];
process.on('exit', () => {
  for (const root of roots) {
    try {
      fs.rmSync(root, { recursive: true, force: true });
    } catch {
      // a file a Wine program still holds: the system's temporary folder keeps it
    }
  }
});

export function tempRoot(prefix = 'talvoro-e2e-') {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  roots.push(root);
  return root;
}

// A loopback port that was free a moment ago.
// The servers started with this data root, children of ours or not (a bridge starts its copy
// detached): found by the root in their environment.
export function serversUsing(root) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      // No argument, or the marker of the copy a bridge starts.
      const args = cmdline.slice(1).filter(Boolean);
      const headless = args.length === 0 || (args.length === 1 && args[0] === '--headless');
      if (environ.includes(`TALVORO_ROOT=${root}`) && headless && cmdline[0] === bin) pids.push(Number(entry));
    } catch { /* gone, or not ours to read */ }
  }
  return pids;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export function serverEnv(root, port, extra = {}) {
  return { ...process.env, TALVORO_ROOT: root, APPDATA: root, HOME: root, TALVORO_PORT: String(port), ...extra };
}

// Waits for a line of a child's stream that matches `re`, at most `ms`.
export function waitForLine(stream, re, ms) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`no line matching ${re} within ${ms} ms; got: ${text}`)), ms);
    const onData = (chunk) => {
      text += chunk.toString();
      const m = text.match(re);
      if (m) {
        clearTimeout(timer);
        stream.off('data', onData);
        resolve(m);
      }
    };
    stream.on('data', onData);
  });
}

// Starts `talvoro` with no arguments (the headless server) and waits for its start line. A port
// found free can be taken by another process before the server binds it: then another is tried.
export async function startServer({ root = tempRoot(), env = {} } = {}) {
  for (let attempt = 1; ; ++attempt) {
    const port = await freePort();
    const child = spawn(bin, [], { env: serverEnv(root, port, env), stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk.toString(); });
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    const started = await Promise.race([
      waitForLine(child.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:(\d+)\/mcp/, 15000).then((m) => ({ m }), (error) => ({ error })),
      exited.then(() => ({ ended: true })),
    ]);
    if (started.ended && attempt < 3 && stderr.startsWith(`talvoro: port ${port}: `)) continue;
    if (!started.m) {
      child.kill('SIGKILL');
      throw started.error ?? new Error(`the server ended before it started: ${stderr}`);
    }
    const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
    return {
      child, root, port: Number(started.m[1]), key, exited,
      url: `http://127.0.0.1:${started.m[1]}/mcp`,
      async stop() {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGINT');
        const t = setTimeout(() => child.kill('SIGKILL'), 5000);
        const result = await exited;
        clearTimeout(t);
        return result;
      },
    };
  }
}

// The official SDK client, connected over HTTP to `url` with the access key.
export async function connectClient(url, key, name) {
  const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
  const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${key}` } },
  }));
  return client;
}

// A tool's one text, "ERROR " in front when it failed; scan times vary with the machine.
export async function callText(client, name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content.length, 1);
  return (result.isError ? 'ERROR ' : '') + result.content[0].text.replace(/ \| \d+ms/g, ' | Nms');
}

// The protocol versions both this server and the SDK client speak.
export const clientVersions = ['2025-11-25', '2025-06-18', '2025-03-26', '2024-11-05'];

// A transport wrapper that asks for `version` in initialize: the SDK client always asks for its
// newest, so other versions are requested by rewriting that one message.
export function askingFor(transport, version) {
  const send = transport.send.bind(transport);
  transport.send = (message, options) => {
    if (message.method === 'initialize') message = { ...message, params: { ...message.params, protocolVersion: version } };
    return send(message, options);
  };
  return transport;
}

// An X display of our own for Wine programs that must share one screen (xvfb-run gives each
// program its own), 1280 x 800 unless `size` says otherwise. Ends with stop().
export async function startXvfb(size = '1280x800') {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'], detached: true,
  });
  const m = await waitForLine(child.stdio[3], /^(\d+)\n/, 15000);
  return {
    display: `:${m[1]}`,
    stop() { try { process.kill(child.pid, 'SIGTERM'); } catch { } },
  };
}

// Whether every one of the programs is on the PATH.
export function hasPrograms(commands) {
  try {
    execFileSync('sh', ['-c', commands.map((c) => `command -v ${c}`).join(' && ')], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// The top-level X windows of talvoro.exe with one of the titles, as xwininfo lists them.
export function programWindows(display, titles) {
  let tree;
  // A window that goes while xwininfo walks the tree makes it fail ("Bad Window"): ask again.
  for (let attempt = 1; tree === undefined; ++attempt) {
    try {
      tree = execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'pipe'] }).toString();
    } catch (e) {
      if (attempt === 5) throw e;
    }
  }
  const found = [];
  for (const line of tree.split('\n')) {
    const m = line.match(/"([^"]*)": \("talvoro\.exe" "talvoro\.exe"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/);
    if (m && titles.includes(m[1])) found.push({ title: m[1], width: +m[2], height: +m[3], x: +m[4], y: +m[5] });
  }
  return found;
}

// Ends a child started with `detached: true` and every process of its group.
export async function stopGroup(child) {
  try { process.kill(-child.pid, 'SIGTERM'); } catch { }
  await new Promise((r) => setTimeout(r, 500));
  try { process.kill(-child.pid, 'SIGKILL'); } catch { }
}

const wineRun = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../scripts/wine-run');

// The prefix scripts/wine-run runs in.
export const winePrefix = process.env.WINEPREFIX ?? process.env.TALVORO_WINEPREFIX ?? path.join(os.homedir(), '.cache/talvoro/wineprefix');

// The fixture faces in the prefix's C:\windows\Fonts, as Windows has its own there: Wine sets
// %WINDIR% itself, so a WINDIR given to talvoro.exe never reaches it.
export function fontsInWinePrefix() {
  const from = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../build-win/fixtures/Fonts');
  const fonts = path.join(winePrefix, 'drive_c/windows/Fonts');
  fs.mkdirSync(fonts, { recursive: true });
  for (const f of fs.readdirSync(from))
    if (!fs.existsSync(path.join(fonts, f))) fs.copyFileSync(path.join(from, f), path.join(fonts, f));
}

// A folder of this machine as the Windows program under Wine names it.
export const winePath = (p) => 'Z:' + p.replaceAll('/', '\\');

// Starts the Windows build `exe` under Wine (through scripts/wine-run, in its own process group)
// with the data root `root` and waits for its start line. As with startServer, a port taken
// between the search and the bind makes it try another. `env` is what the program runs with,
// port and root included, for other Wine programs of the same test.
export async function startWineServer(exe, root, baseEnv = process.env) {
  for (let attempt = 1; ; ++attempt) {
    const port = await freePort();
    const env = { ...baseEnv, TALVORO_PORT: String(port), TALVORO_ROOT: winePath(root) };
    const child = spawn(wineRun, [exe], { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk.toString(); });
    let m;
    try {
      m = await waitForLine(child.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp|talvoro: port \d+: .*\n/, 90000);
    } catch (error) {
      await stopGroup(child);
      throw error;
    }
    if (m[0].startsWith('talvoro: port')) {
      await stopGroup(child);
      if (attempt < 3) continue;
      throw new Error(`the server did not start: ${stderr}`);
    }
    const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
    return { child, port, key, env, url: `http://127.0.0.1:${port}/mcp`, stderr: () => stderr };
  }
}

// Starts `talvoro app` (the window application on the stand-in desktop) with `args`, in its own
// data root on a free port, and waits for its server line, which it writes to its log file.
// Its stand-in Windows (named objects, Task Scheduler) is the root's own, so that copies of other
// tests are no second starts of this one. With `port` it takes that port and tries no other.
export async function startApp(args = [], { root = tempRoot('talvoro-app-'), env = {}, wait = 15000, port: fixed } = {}) {
  const log = path.join(root, 'Talvoro', 'talvoro.log');
  const readLog = () => { try { return fs.readFileSync(log, 'utf8'); } catch { return ''; } };
  for (let attempt = 1; ; ++attempt) {
    const port = fixed ?? await freePort();
    const child = spawn(bin, ['app', ...args], { env: serverEnv(root, port, { TALVORO_SIM_ROOT: root, ...env }), stdio: 'ignore' });
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    const before = readLog().length;
    let line;
    for (const until = Date.now() + wait; Date.now() < until && child.exitCode === null;) {
      const m = readLog().slice(before).match(/talvoro\.exe on http:\/\/127\.0\.0\.1:(\d+)\/mcp|talvoro: the MCP server did not start: port \d+/);
      if (m) { line = m; break; }
      await new Promise((r) => setTimeout(r, 50));
    }
    if (line && !line[1] && fixed === undefined) {
      child.kill('SIGKILL');
      await exited;
      if (attempt < 3) continue;
    }
    if (!line || !line[1]) {
      child.kill('SIGKILL');
      throw new Error(`the window application did not start its server: ${readLog()}`);
    }
    const key = fs.readFileSync(path.join(root, '.mcp_key'), 'utf8');
    return {
      child, root, port, key, exited, log: readLog,
      url: `http://127.0.0.1:${port}/mcp`,
      async stop() {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
        return exited;
      },
    };
  }
}

// The lines the program's own OCR (Tesseract on the development host) reads in a picture file: the
// picture is the one window of a stand-in desktop, read with read_text, so that a screenshot of a
// Wine window can be read as a user reads it.
export async function pictureText(file, width, height) {
  const root = tempRoot('talvoro-ocr-');
  const sceneFile = path.join(root, 'scene.json');
  fs.writeFileSync(sceneFile, JSON.stringify({
    screen: { width, height },
    ocr_languages: ['ru', 'en-US'],
    foreground: 'shot',
    processes: [{ pid: 40, exe: 'C:\\Apps\\viewer.exe' }],
    windows: [{ id: 'shot', title: 'Shot', pid: 40, rect: [0, 0, width, height], paint: [{ rect: [0, 0, width, height], image: file }] }],
  }));
  const server = await startServer({ root, env: { TALVORO_SIM_SCENE: sceneFile } });
  const client = await connectClient(server.url, server.key, 'e2e-picture-text');
  try {
    const result = await client.callTool({ name: 'read_text', arguments: { window: 'Shot' } });
    return result.content[0].text;
  } finally {
    await client.close();
    await server.stop();
  }
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
// One chunk of a PNG file: length, type, data and its CRC.
export function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
// A grey RGB picture as the bytes of a PNG file.
export function pngBytes(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 3 + 1) * height, 200);
  for (let y = 0; y < height; ++y) rows[y * (width * 3 + 1)] = 0;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk('IHDR', header),
    pngChunk('IDAT', zlib.deflateSync(rows)), pngChunk('IEND', Buffer.alloc(0))]);
}
export function writePng(file, width, height) {
  fs.writeFileSync(file, pngBytes(width, height));
}

// Opens servers on scenes (objects) with the fixture fonts the stand-in desktop draws words with
// and the English interface; each answers with a tool caller of an SDK client. All of them end
// when the test file's tests are done.
export function sceneOpener(clientName) {
  const windir = path.join(path.dirname(path.dirname(bin)), 'fixtures');
  const running = [];
  after(async () => {
    for (const { client, server } of running) {
      await client.close();
      await server.stop();
    }
  });
  return async (scene, root = tempRoot()) => {
    const file = path.join(root, 'scene.json');
    fs.writeFileSync(file, JSON.stringify(scene));
    const server = await startServer({ root, env: { WINDIR: windir, TALVORO_LANG: 'en', TALVORO_SIM_SCENE: file } });
    const client = await connectClient(server.url, server.key, clientName);
    running.push({ client, server });
    return (name, args = {}) => callText(client, name, args);
  };
}
