// The Windows program under Wine: talvoro.exe (headless) answers /health and lists tools to the
// official client, talking to it from Linux over loopback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { tempRoot, freePort, waitForLine, startXvfb, stopGroup, connectClient, startWineServer, programWindows } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const exe = path.join(repo, 'build-win/app/talvoro.exe');

function hasWine() {
  try { execFileSync('sh', ['-c', 'command -v wine && command -v xvfb-run'], { stdio: 'ignore' }); return true; } catch { return false; }
}

const skip = !hasWine() ? 'wine or xvfb-run is not installed: the Windows smoke run is skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: the Windows smoke run is skipped` : false;

test('talvoro.exe under Wine serves /health and tools/list', { skip, timeout: 120000 }, async () => {
  const root = tempRoot('talvoro-wine-');
  const env = { ...process.env };
  delete env.DISPLAY;
  const server = await startWineServer(exe, root, env);
  try {
    // The program's own lines go through the standard error handle as bytes: no CR before the LF.
    const own = server.stderr().split('\n').filter((l) => /^(\d\d:\d\d:\d\d )?talvoro/.test(l));
    assert.ok(own.length > 0, server.stderr());
    for (const line of own) assert.ok(!line.endsWith('\r'), JSON.stringify(line));
    const health = await (await fetch(`http://127.0.0.1:${server.port}/health`)).json();
    assert.equal(health.app, 'talvoro');
    const client = await connectClient(server.url, server.key, 'e2e-wine');
    const { tools } = await client.listTools();
    assert.ok(Array.isArray(tools));
    await client.close();
  } finally {
    // The whole group: the wrapper script, xvfb-run, Xvfb and the Wine process it started.
    await stopGroup(server.child);
  }
});

// Wine has no UI Automation: the map must still follow the windows.
test('talvoro.exe under Wine: screen shows a window opened after start', { skip, timeout: 180000 }, async () => {
  const root = tempRoot('talvoro-wine-');
  const x = await startXvfb();
  let server;
  let notepad;
  let client;
  try {
    server = await startWineServer(exe, root, { ...process.env, DISPLAY: x.display });
    client = await connectClient(server.url, server.key, 'e2e-wine');
    const screen = async () => (await client.callTool({ name: 'screen', arguments: {} })).content[0].text;
    const before = await screen();
    assert.doesNotMatch(before, /notepad\.exe/i);

    notepad = spawn(path.join(repo, 'scripts/wine-run'), ['notepad.exe'], { env: server.env, detached: true, stdio: 'ignore' });
    let map = before;
    for (const until = Date.now() + 60000; !/notepad\.exe \S+ \S+ FOREGROUND/i.test(map) && Date.now() < until;) {
      await new Promise((r) => setTimeout(r, 500));
      map = await screen();
    }
    assert.match(map, /^\[seq \d+ \| \d+x\d+ \| fg w\d+ "[^"]*Notepad" \| 0 el \| \d+ms \| UI Automation unavailable: elements not read\]\n/);
    assert.match(map, /\nw\d+ "[^"]*Notepad" notepad\.exe -?\d+,-?\d+ \d+x\d+ FOREGROUND/i);
  } finally {
    if (client) await client.close().catch(() => { });
    if (notepad) await stopGroup(notepad);
    if (server) await stopGroup(server.child);
    x.stop();
  }
});

// Processes of a test root, found by the root in their environment (a detached server is no child
// of ours).
function processesWithRoot(root) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`TALVORO_ROOT=${root}`)) pids.push(Number(entry));
    } catch { /* gone or not ours to read */ }
  }
  return pids;
}

// The AI client reads the bridge's standard output to its end: the server the bridge started must
// not hold it open.
test('talvoro.exe bridge under Wine: its output ends with it while the server it started runs on', { skip, timeout: 180000 }, async () => {
  const root = tempRoot('talvoro-wine-');
  const winRoot = 'Z:' + root.replaceAll('/', '\\');
  const port = await freePort();
  const x = await startXvfb();
  const env = { ...process.env, DISPLAY: x.display, TALVORO_PORT: String(port), TALVORO_ROOT: winRoot };
  const bridge = spawn(path.join(repo, 'scripts/wine-run'), [exe, 'bridge'], { env, detached: true, stdio: ['pipe', 'pipe', 'ignore'] });
  const ended = new Promise((resolve) => bridge.stdout.on('end', resolve));
  const exited = new Promise((resolve) => bridge.on('exit', resolve));
  try {
    bridge.stdin.write(JSON.stringify({
      jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'e2e-wine-bridge', version: '1' } },
    }) + '\n');
    const line = await waitForLine(bridge.stdout, /^.*"id":1.*\n/, 90000);
    assert.match(line[0], /"protocolVersion":"2025-06-18"/);
    bridge.stdin.end();
    await exited;
    const outcome = await Promise.race([ended.then(() => 'end'), new Promise((r) => setTimeout(() => r('still open'), 15000))]);
    assert.equal(outcome, 'end');
    const health = await (await fetch(`http://127.0.0.1:${port}/health`)).json();
    assert.equal(health.app, 'talvoro');
    // The copy the bridge started, detached with its marker, is the headless server: no window.
    const copies = processesWithRoot(winRoot).map((pid) => {
      try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' '); } catch { return ''; }
    });
    assert.ok(copies.some((c) => /talvoro\.exe\s+--headless/i.test(c)), copies.join('\n'));
    assert.deepEqual(programWindows(x.display, ['Talvoro']), []);
  } finally {
    await stopGroup(bridge);
    for (const pid of processesWithRoot(winRoot)) { try { process.kill(pid, 'SIGKILL'); } catch { } }
    x.stop();
  }
});

// Under a Russian Windows the system's error texts are Cyrillic: Boost must hand them on as UTF-8,
// not in the ANSI code page. The Windows test binary checks it in a Russian Wine.
const tests = path.join(repo, 'build-win/app/app_tests.exe');
test('system error texts are UTF-8 under a Russian Windows', { skip: skip || (!fs.existsSync(tests) && 'no Windows test binary'), timeout: 300000 }, () => {
  const env = { ...process.env, LANG: 'ru_RU.UTF-8', LC_ALL: 'ru_RU.UTF-8' };
  delete env.DISPLAY;
  // wine-run gives the prefix's Wine server up to a minute to end before and after the program.
  const run = spawnSync(path.join(repo, 'scripts/wine-run'), [tests, '--gtest_filter=ProgramOutput.BoostErrorTextsAreUtf8'],
    { env, encoding: 'utf8', timeout: 280000 });
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /error text: .*[\u0400-\u04FF]/, run.stdout);
});
