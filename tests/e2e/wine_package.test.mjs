// The Windows package as a user gets it. scripts/package makes both zips, which hold only what the
// package names; the program's zip unpacked into a fresh Wine prefix serves MCP with no
// TALVORO_ROOT, runs the detector with ONNX Runtime found next to the program, and installs its
// links pointing at the unpacked program; the test bundle's run-tests.cmd passes under Wine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bin, tempRoot, freePort, waitForLine, stopGroup, connectClient, writePng } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const wineRun = path.join(repo, 'scripts/wine-run');
const programZip = path.join(repo, 'dist/talvoro-windows-x64.zip');
const testsZip = path.join(repo, 'dist/talvoro-windows-tests.zip');

function hasTools() {
  try { execFileSync('sh', ['-c', 'command -v wine && command -v zip && command -v unzip'], { stdio: 'ignore' }); return true; } catch { return false; }
}
const skip = hasTools() ? false : 'wine, zip or unzip is not installed: the package check is skipped';

// A fresh prefix and a home of its own, so that Wine's desktop folder links to nothing of this
// machine's user.
const home = tempRoot('talvoro-package-');
const prefix = path.join(home, 'prefix');
const wineEnv = (extra = {}) => {
  const env = { ...process.env, HOME: home, WINEPREFIX: prefix, ...extra };
  delete env.TALVORO_ROOT;
  delete env.DISPLAY;
  return env;
};
const inPrefix = (windowsPath) => path.join(prefix, 'drive_c', windowsPath.replace(/^C:\\/i, '').replaceAll('\\', '/'));
const wine = (args, extra = {}, timeout = 170000) =>
  spawnSync(wineRun, args, { env: wineEnv(extra), encoding: 'utf8', timeout });
const exe = 'C:\\Talvoro\\talvoro.exe';

const listing = (zip) => execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).split('\n').filter(Boolean);
// Nothing of a build folder, no key, no log, no test results.
const stray = /(^|\/)(\.mcp_key|CMakeFiles|results)(\/|$)|\.(log|o|a|h|ninja|cmake|tmp)$|\.mcp_key/i;

test('scripts/package makes both zips, and they hold only what the package names', { skip, timeout: 900000 }, () => {
  const r = spawnSync(path.join(repo, 'scripts/package'), [], { encoding: 'utf8', timeout: 890000 });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.match(r.stdout, /(^|\n)package: talvoro-windows-x64\.zip \d+ KiB\npackage: talvoro-windows-tests\.zip \d+ KiB\n$/);

  assert.deepEqual(listing(programZip).sort(), [
    'Talvoro/DirectML.dll', 'Talvoro/README.txt', 'Talvoro/THIRD-PARTY-NOTICES.txt', 'Talvoro/dxcompiler.dll',
    'Talvoro/icons/Talvoro-v4.ico', 'Talvoro/onnxruntime.dll', 'Talvoro/talvoro.exe',
  ]);
  const tests = listing(testsZip);
  for (const entry of tests) {
    assert.match(entry, /^talvoro-tests\/(run-tests\.cmd|build\/(engine|app|fixtures)\/|source\/app\/tests\/(data|golden)\/|runtime\/)/, entry);
    assert.doesNotMatch(entry, stray, entry);
  }
  for (const needed of ['talvoro-tests/run-tests.cmd', 'talvoro-tests/build/engine/engine_tests.exe',
    'talvoro-tests/build/engine/planted_library.dll', 'talvoro-tests/build/app/app_tests.exe',
    'talvoro-tests/build/app/live_tests.exe', 'talvoro-tests/build/app/talvoro.exe',
    'talvoro-tests/build/fixtures/models/constant.onnx', 'talvoro-tests/build/fixtures/Fonts/arial.ttf',
    'talvoro-tests/build/fixtures/whisper/tiny/vocab.json', 'talvoro-tests/build/fixtures/pictures/still.webp',
    'talvoro-tests/source/app/tests/data/tools_list.json',
    'talvoro-tests/runtime/onnxruntime.dll', 'talvoro-tests/runtime/DirectML.dll']) {
    assert.ok(tests.includes(needed), needed);
  }

  const unpacked = tempRoot('talvoro-unzip-');
  execFileSync('unzip', ['-q', programZip, '-d', unpacked]);
  const folder = path.join(unpacked, 'Talvoro');
  assert.equal(fs.statSync(path.join(folder, 'icons/Talvoro-v4.ico')).size, 419110);
  const readme = fs.readFileSync(path.join(folder, 'README.txt'), 'utf8');
  assert.match(readme, /^Talvoro for Windows\r\n/);
  assert.doesNotMatch(readme.replaceAll('\r\n', ''), /\n/, 'every line ends in CRLF');
  const words = readme.replace(/\s+/g, ' ');
  for (const said of ['talvoro.exe install', 'Start menu', 'Connection page', 'Settings page', 'models\\gpa\\model.onnx',
    'no detector boxes', 'OCR, classic contour analysis and glyph matching']) {
    assert.ok(words.includes(said), said);
  }
  const notices = fs.readFileSync(path.join(folder, 'THIRD-PARTY-NOTICES.txt'), 'utf8');
  for (const said of ['ONNX Runtime (onnxruntime.dll, version 1.', 'MIT License', 'DirectML (DirectML.dll, version 1.',
    'Microsoft.AI.DirectML', 'dxcompiler.dll', 'LLVM Release License', '== nlohmann-json3-dev ==']) {
    assert.ok(notices.includes(said), said);
  }
});

test('the unpacked program serves MCP, finds ONNX Runtime beside itself and installs its links', { skip, timeout: 600000 }, async () => {
  assert.ok(fs.existsSync(programZip), 'the first test makes the zip');
  assert.equal(wine(['cmd', '/c', 'exit']).status, 0);
  execFileSync('unzip', ['-q', programZip, '-d', path.join(prefix, 'drive_c')]);

  // No TALVORO_ROOT: the install root is the program's folder, which holds onnxruntime.dll.
  const port = await freePort();
  const server = spawn(wineRun, [exe], { env: wineEnv({ TALVORO_PORT: String(port) }), detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    await waitForLine(server.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp/, 120000);
    const key = fs.readFileSync(inPrefix('C:\\Talvoro\\.mcp_key'), 'utf8');
    const client = await connectClient(`http://127.0.0.1:${port}/mcp`, key, 'e2e-package');
    const result = await client.callTool({ name: 'screen', arguments: {} });
    assert.ok(!result.isError, result.content[0].text);
    assert.match(result.content[0].text, /^\[seq \d+ \| \d+x\d+ \| /);
    await client.close();
  } finally {
    await stopGroup(server);
  }

  // The detector with a tiny model in models\gpa, on the CPU (DirectML ends the process under Wine).
  fs.mkdirSync(inPrefix('C:\\Talvoro\\models\\gpa'), { recursive: true });
  fs.copyFileSync(path.join(path.dirname(path.dirname(bin)), 'fixtures/models/constant.onnx'),
    inPrefix('C:\\Talvoro\\models\\gpa\\model.onnx'));
  const users = fs.readdirSync(path.join(prefix, 'drive_c/users')).filter((u) => u !== 'Public');
  assert.equal(users.length, 1, users.join(', '));
  const user = users[0];
  const settings = path.join(prefix, 'drive_c/users', user, 'AppData/Roaming/Talvoro/settings.json');
  fs.mkdirSync(path.dirname(settings), { recursive: true });
  fs.writeFileSync(settings, '{"detector_cpu": true}');
  writePng(inPrefix('C:\\picture.png'), 1200, 800);
  const detect = wine([exe, '--detect', 'C:\\picture.png', '1024']);
  assert.equal(detect.status, 0, detect.stderr);
  assert.equal(detect.stdout.replaceAll('\r\n', '\n'),
    '1024 boxes 9 in window 6 [(134, 363), (251, 363), (363, 245), (368, 363), (403, 363), (597, 245)]\n');
  assert.match(detect.stderr, /talvoro: UI detector on CPUExecutionProvider/);

  // install: the icon in the program's folder and links to the unpacked program.
  const install = wine([exe, 'install']);
  assert.equal(install.status, 0, install.stdout + install.stderr);
  const lines = install.stdout.replaceAll('\r\n', '\n').split('\n').filter(Boolean);
  assert.equal(lines[0], 'ok: icon C:\\Talvoro\\icons\\Talvoro-v4.ico');
  const links = lines.slice(1).map((l) => l.match(/^ok: shortcut (C:\\.+\\Talvoro\.lnk)$/i)?.[1]);
  assert.equal(links.length, 2, install.stdout);
  assert.match(links[0] ?? '', /\\Desktop\\Talvoro\.lnk$/i);
  assert.match(links[1] ?? '', /\\Start Menu\\Programs\\Talvoro\.lnk$/i);
  for (const link of links) {
    const bytes = fs.readFileSync(inPrefix(link));
    const texts = [bytes.toString('latin1'), bytes.toString('utf16le'), bytes.subarray(1).toString('utf16le')].join('\n').toLowerCase();
    assert.ok(texts.includes(exe.toLowerCase()), `${link} does not lead to ${exe}`);
    assert.ok(texts.includes('c:\\talvoro\\icons\\talvoro-v4.ico'), `${link} has not the icon file`);
  }
});

// The reason of every skipped test, from GoogleTest's full output.
function skippedWithoutReason(output) {
  const missing = [];
  for (const m of output.matchAll(/^\[  SKIPPED \] (\S+) \(/gm)) {
    const start = output.lastIndexOf(`[ RUN      ] ${m[1]}\n`, m.index);
    const body = output.slice(start, m.index);
    if (!/Skipped\n\s*\S/.test(body)) missing.push(m[1]);
  }
  return missing;
}

test('run-tests.cmd of the test bundle passes under Wine, each skip with its reason', { skip, timeout: 1500000 }, () => {
  assert.ok(fs.existsSync(testsZip), 'the first test makes the zip');
  if (!fs.existsSync(path.join(prefix, 'drive_c'))) assert.equal(wine(['cmd', '/c', 'exit']).status, 0);
  execFileSync('unzip', ['-q', '-o', testsZip, '-d', path.join(prefix, 'drive_c')]);
  const r = wine(['cmd', '/c', 'C:\\talvoro-tests\\run-tests.cmd'], {}, 1490000);
  const results = inPrefix('C:\\talvoro-tests\\results');
  const outputs = {};
  for (const name of ['engine_tests', 'app_tests', 'live_tests']) {
    const file = path.join(results, `${name}.txt`);
    outputs[name] = fs.existsSync(file) ? fs.readFileSync(file, 'utf8').replaceAll('\r\n', '\n') : '';
  }
  const failures = Object.values(outputs).flatMap((o) => o.split('\n').filter((l) => l.startsWith('[  FAILED  ]')));
  assert.equal(r.status, 0, r.stdout + failures.join('\n'));
  assert.equal(r.stdout.replaceAll('\r\n', '\n'), 'ok   engine_tests\nok   app_tests\nok   live_tests\nall test programs passed\n');
  for (const [name, output] of Object.entries(outputs)) {
    assert.match(output, /^\[  PASSED  \] \d+ tests?\.$/m, name);
    assert.deepEqual(skippedWithoutReason(output), [], name);
  }
});
