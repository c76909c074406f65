// The Windows package as a user gets it. scripts/package makes both zips, which hold only what the
// package names, with their notices and READMEs; talvoro.exe is a program of the Windows GUI
// subsystem. The program's zip unpacked into a fresh Wine prefix serves MCP with no TALVORO_ROOT,
// prints its client table into cmd, runs the detector with ONNX Runtime found next to the program
// and says what to install when the Visual C++ runtime is missing, installs its links pointing at
// the unpacked program, and started from its desktop link opens no console window; the test
// bundle's run-tests.cmd passes under Wine and waits for a key when started as a double-click.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bin, tempRoot, freePort, waitForLine, stopGroup, connectClient, writePng, startXvfb } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const wineRun = path.join(repo, 'scripts/wine-run');
const programZip = path.join(repo, 'dist/talvoro-windows-x64.zip');
const testsZip = path.join(repo, 'dist/talvoro-windows-tests.zip');

function hasTools() {
  try { execFileSync('sh', ['-c', 'command -v wine && command -v zip && command -v unzip && command -v Xvfb && command -v xwininfo'], { stdio: 'ignore' }); return true; } catch { return false; }
}
const skip = hasTools() ? false : 'wine, zip, unzip, Xvfb or xwininfo is not installed: the package check is skipped';

// A fresh prefix and a home of its own, so that Wine's desktop folder links to nothing of this
// machine's user.
const home = tempRoot('talvoro-package-');
const prefix = path.join(home, 'prefix');
const wineEnv = (extra = {}) => {
  const env = { ...process.env, HOME: home, WINEPREFIX: prefix };
  delete env.TALVORO_ROOT;
  delete env.DISPLAY;
  return { ...env, ...extra };
};
const inPrefix = (windowsPath) => path.join(prefix, 'drive_c', windowsPath.replace(/^C:\\/i, '').replaceAll('\\', '/'));
const wine = (args, extra = {}, timeout = 170000) =>
  spawnSync(wineRun, args, { env: wineEnv(extra), encoding: 'utf8', timeout });
const exe = 'C:\\Talvoro\\talvoro.exe';

const listing = (zip) => execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).split('\n').filter(Boolean);
const unzipped = (zip, entry) => execFileSync('unzip', ['-p', zip, entry], { maxBuffer: 1 << 30 });

// The subsystem field of a program's PE optional header: 2 for the Windows GUI, 3 for the console.
function peSubsystem(bytes) {
  const pe = bytes.readUInt32LE(0x3c);
  assert.equal(bytes.toString('latin1', pe, pe + 4), 'PE\0\0');
  return bytes.readUInt16LE(pe + 24 + 68);
}

// The resources of a PE file, by type id, each as its data: the resource directory's three
// levels (type, name, language) walked from the data directory's entry 2.
function peResources(bytes) {
  const pe = bytes.readUInt32LE(0x3c);
  const optional = pe + 24;
  const rvaOf = optional + (bytes.readUInt16LE(optional) === 0x20b ? 112 : 96) + 2 * 8;
  const rsrcRva = bytes.readUInt32LE(rvaOf);
  const found = new Map();
  if (rsrcRva === 0 || bytes.readUInt32LE(rvaOf + 4) === 0) return found;
  const sections = optional + bytes.readUInt16LE(pe + 20);
  const fileOffset = (rva) => {
    for (let i = 0; i < bytes.readUInt16LE(pe + 6); ++i) {
      const at = sections + 40 * i;
      const start = bytes.readUInt32LE(at + 12);
      const size = Math.max(bytes.readUInt32LE(at + 8), bytes.readUInt32LE(at + 16));
      if (rva >= start && rva < start + size) return rva - start + bytes.readUInt32LE(at + 20);
    }
    throw new Error(`no section holds ${rva}`);
  };
  const root = fileOffset(rsrcRva);
  const entries = (dir) => {
    const count = bytes.readUInt16LE(dir + 12) + bytes.readUInt16LE(dir + 14);
    return Array.from({ length: count }, (_, i) => ({
      id: bytes.readUInt32LE(dir + 16 + 8 * i), to: bytes.readUInt32LE(dir + 16 + 8 * i + 4) }));
  };
  const leaves = (to) => {
    if (!(to & 0x80000000)) {
      const entry = root + to;
      const at = fileOffset(bytes.readUInt32LE(entry));
      return [bytes.subarray(at, at + bytes.readUInt32LE(entry + 4))];
    }
    return entries(root + (to & 0x7fffffff)).flatMap((e) => leaves(e.to));
  };
  for (const type of entries(root)) found.set(type.id, leaves(type.to));
  return found;
}

// The images of an icon file, each as the bytes its directory entry points at.
function iconImages(ico) {
  return Array.from({ length: ico.readUInt16LE(4) }, (_, i) => {
    const entry = 6 + 16 * i;
    const at = ico.readUInt32LE(entry + 12);
    return ico.subarray(at, at + ico.readUInt32LE(entry + 8));
  });
}

// The processes of a Wine prefix, each as its Windows command line.
function wineProcesses(winePrefix) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`WINEPREFIX=${winePrefix}`)) continue;
      found.push(fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').replaceAll('\0', ' ').trim());
    } catch { /* gone or not ours to read */ }
  }
  return found;
}

// The words a text must hold, blanks and line ends aside.
function holds(text, words) {
  const flat = text.replace(/\s+/g, ' ');
  for (const said of words) assert.ok(flat.includes(said), said);
}
// Nothing of a build folder, no key, no log, no test results.
const stray = /(^|\/)(\.mcp_key|CMakeFiles|results)(\/|$)|\.(log|o|a|h|ninja|cmake|tmp)$|\.mcp_key/i;

test('scripts/package makes both zips, and they hold only what the package names', { skip, timeout: 1200000 }, () => {
  const r = spawnSync(path.join(repo, 'scripts/package'), [], { encoding: 'utf8', timeout: 890000 });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.match(r.stdout, /(^|\n)package: talvoro-windows-x64\.zip \d+ KiB\npackage: talvoro-windows-tests\.zip \d+ KiB\n$/);
  // A second run from the same build gives the same bytes.
  const first = [programZip, testsZip].map((z) => fs.readFileSync(z));
  const again = spawnSync(path.join(repo, 'scripts/package'), [], { encoding: 'utf8', timeout: 290000 });
  assert.equal(again.status, 0, again.stdout + again.stderr);
  [programZip, testsZip].forEach((z, i) => assert.ok(fs.readFileSync(z).equals(first[i]), `${path.basename(z)} is the same twice`));

  assert.deepEqual(listing(programZip).sort(), [
    'Talvoro/DirectML.dll', 'Talvoro/README.txt', 'Talvoro/THIRD-PARTY-NOTICES.txt', 'Talvoro/dxcompiler.dll',
    'Talvoro/icons/Talvoro-v4.ico', 'Talvoro/onnxruntime.dll', 'Talvoro/talvoro.exe',
  ]);
  const tests = listing(testsZip);
  for (const entry of tests) {
    assert.match(entry, /^talvoro-tests\/(run-tests\.cmd|README\.txt|THIRD-PARTY-NOTICES\.txt|build\/(engine|app|fixtures)\/|source\/app\/(tests\/(data|golden)|resources)\/|runtime\/)/, entry);
    assert.doesNotMatch(entry, stray, entry);
  }
  for (const needed of ['talvoro-tests/run-tests.cmd', 'talvoro-tests/README.txt', 'talvoro-tests/THIRD-PARTY-NOTICES.txt',
    'talvoro-tests/build/engine/engine_tests.exe', 'talvoro-tests/build/fixtures/libraries/needs_absent_library.dll',
    'talvoro-tests/build/engine/planted_library.dll', 'talvoro-tests/build/app/app_tests.exe',
    'talvoro-tests/build/app/live_tests.exe', 'talvoro-tests/build/app/talvoro.exe',
    'talvoro-tests/build/fixtures/models/constant.onnx', 'talvoro-tests/build/fixtures/Fonts/arial.ttf',
    'talvoro-tests/build/fixtures/whisper/tiny/vocab.json', 'talvoro-tests/build/fixtures/pictures/still.webp',
    'talvoro-tests/source/app/tests/data/tools_list.json',
    'talvoro-tests/runtime/onnxruntime.dll', 'talvoro-tests/runtime/DirectML.dll']) {
    assert.ok(tests.includes(needed), needed);
  }

  // A program of the Windows GUI subsystem: a start from a link opens no console window.
  assert.equal(peSubsystem(unzipped(programZip, 'Talvoro/talvoro.exe')), 2);
  assert.equal(peSubsystem(unzipped(testsZip, 'talvoro-tests/build/app/talvoro.exe')), 2);

  const unpacked = tempRoot('talvoro-unzip-');
  execFileSync('unzip', ['-q', programZip, '-d', unpacked]);
  const folder = path.join(unpacked, 'Talvoro');
  assert.equal(fs.statSync(path.join(folder, 'icons/Talvoro-v4.ico')).size, 419110);
  // talvoro.exe carries the program's icon (the images of the icon file it writes, one icon
  // group) and a version resource, which Explorer and the file's properties show.
  const resources = peResources(fs.readFileSync(path.join(folder, 'talvoro.exe')));
  assert.deepEqual([3, 14, 16].map((type) => resources.get(type)?.length ?? 0), [10, 1, 1]);
  const images = iconImages(fs.readFileSync(path.join(folder, 'icons/Talvoro-v4.ico')));
  assert.deepEqual(resources.get(3).map((r) => r.toString('base64')).sort(), images.map((i) => i.toString('base64')).sort());
  const version = resources.get(16)[0].toString('utf16le').replace(/\0+/g, '|');
  for (const field of ['ProductName|Talvoro|', 'FileDescription|talvoro - screen vision and control for AI agents|',
    'FileVersion|0.1.0|', 'ProductVersion|0.1.0|']) assert.ok(version.includes(field), `${field} in ${version}`);
  const texts = {
    readme: fs.readFileSync(path.join(folder, 'README.txt'), 'utf8'),
    notices: fs.readFileSync(path.join(folder, 'THIRD-PARTY-NOTICES.txt'), 'utf8'),
    testsReadme: unzipped(testsZip, 'talvoro-tests/README.txt').toString('utf8'),
    testsNotices: unzipped(testsZip, 'talvoro-tests/THIRD-PARTY-NOTICES.txt').toString('utf8'),
    runTests: unzipped(testsZip, 'talvoro-tests/run-tests.cmd').toString('utf8'),
  };
  for (const [name, text] of Object.entries(texts)) {
    assert.doesNotMatch(text.replaceAll('\r\n', ''), /\n/, `every line of ${name} ends in CRLF`);
    assert.doesNotMatch(text, /@(version|copyright|license|common-license|gcc-exception)\b|@[A-Z_]+_VERSION@/, `${name} is filled in`);
  }
  assert.match(texts.readme, /^Talvoro for Windows\r\n/);
  holds(texts.readme, ['Visual C++ Redistributable 2015-2022 (x64)', 'vc_redist.x64.exe', 'start /wait talvoro.exe install',
    'the program is then C:\\Users\\you\\Talvoro\\talvoro.exe', 'Start menu', 'Its window opens',
    'Connection page', 'Settings page', 'models\\gpa\\model.onnx', 'no detector boxes',
    'OCR, classic contour analysis and glyph matching', 'start /wait talvoro.exe uninstall', 'Delete the Talvoro folder']);
  // Every library the program links or the zip carries, with the text its licence asks for.
  holds(texts.notices, ['ONNX Runtime (onnxruntime.dll, version 1.', 'MIT License',
    'DirectML (DirectML.dll, version 1.', 'MICROSOFT DIRECTX MACHINE LEARNING (DIRECTML)', 'dxcompiler.dll',
    'LLVM Release License', 'OpenBSD regex', 'GCC RUNTIME LIBRARY EXCEPTION', 'winpthreads',
    'Boost Software License - Version 1.0', 'Upstream-Name: fmt', 'nlohmann', 'stb_image', 'toml++', 'tl::expected',
    'Mozilla Public License', 'https://gitlab.com/libeigen/eigen', 'UNICODE, INC. LICENSE AGREEMENT',
    'LIBERATION font software', 'Bitstream Vera', 'GNU GENERAL PUBLIC LICENSE Version 2', 'CC0 1.0 Universal',
    'Visual C++ Redistributable 2015-2022 (x64)']);
  // The works ONNX Runtime builds into onnxruntime.dll, each with its copyright and licence.
  holds(texts.notices, ['The components built into onnxruntime.dll', 'Copyright 2008 Google Inc.',
    'The RE2 Authors', 'The Dawn & Tint Authors', 'Marat Dukhan', 'The Abseil Authors', 'FlatBuffers',
    'Facebook, Inc. and Microsoft Corporation', '(GSL)', '(SafeInt)', '(WIL)', 'Howard Hinnant', 'Boost.Mp11',
    'Apache License Version 2.0, January 2004']);
  // The test bundle's notices: GoogleTest and the fixture fonts, then the program's whole.
  holds(texts.testsNotices, ['GoogleTest', 'Copyright 2008, Google Inc.', 'consola.ttf is DejaVu Sans Mono',
    'msyh.ttc is Droid Sans Fallback', '2010 Google Corp.', 'seguiemj.ttf is Symbola', 'Copyright (C) 2007-2015 George Douros',
    'Fonts are free for any use']);
  assert.ok(texts.testsNotices.endsWith(texts.notices), 'the program notices close the test bundle notices');
  holds(texts.testsReadme, ['What it tests', 'run-tests.cmd', 'results folder', 'What to send back', 'Close Talvoro']);
  assert.match(texts.runTests, /\r\nif defined PAUSE_AT_END pause\r\nexit \/b %code%\r\n/);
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

  // A window program run by cmd, as a user types it into a command prompt: its table in cmd's
  // output.
  const clients = wine(['cmd', '/c', exe, 'clients']);
  assert.equal(clients.status, 0, clients.stderr);
  const rows = clients.stdout.replaceAll('\r\n', '\n').split('\n').filter(Boolean).map((l) => JSON.parse(l).key);
  assert.deepEqual(rows, ['claude_desktop', 'claude_code', 'codex', 'cursor', 'vscode', 'windsurf', 'gemini', 'lmstudio', 'deepseek']);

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

  // Without the Visual C++ runtime onnxruntime.dll is there but does not load (error 126): the
  // detector's and the voice model's failure texts say what to install.
  const noVisualCpp = { WINEDLLOVERRIDES: 'msvcp140,vcruntime140,vcruntime140_1=' };
  const needs = /onnxruntime\.dll .*Microsoft Visual C\+\+ Redistributable 2015–2022 \(x64\).*https:\/\/aka\.ms\/vs\/17\/release\/vc_redist\.x64\.exe.*\[WinError 126\]/;
  const undetected = wine([exe, '--detect', 'C:\\picture.png', '1024'], noVisualCpp);
  assert.equal(undetected.status, 0, undetected.stderr);
  assert.equal(undetected.stdout, '');
  assert.match(undetected.stderr, new RegExp('talvoro: UI detector unavailable: ' + needs.source));
  const unheard = wine([exe, '--whisper', 'C:\\Talvoro\\models\\whisper\\onnx-large-v3-turbo'], noVisualCpp);
  assert.equal(unheard.status, 1, unheard.stdout);
  assert.match(unheard.stderr, new RegExp('^whisper: ' + needs.source));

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

  // Started from its desktop link as Explorer opens a link, the window application runs with no
  // console window beside it (a console program would get one, from conhost.exe).
  const x = await startXvfb();
  const appPort = await freePort();
  const appEnv = wineEnv({ DISPLAY: x.display, TALVORO_PORT: String(appPort) });
  try {
    const opened = spawnSync(wineRun, ['rundll32.exe', 'shell32.dll,ShellExec_RunDLL', links[0]], { env: appEnv, encoding: 'utf8', timeout: 120000 });
    assert.equal(opened.status, 0, opened.stderr);
    let health;
    for (const until = Date.now() + 120000; !health && Date.now() < until;) {
      try { health = await (await fetch(`http://127.0.0.1:${appPort}/health`)).json(); } catch { await new Promise((r) => setTimeout(r, 500)); }
    }
    assert.equal(health?.app, 'talvoro');
    const running = wineProcesses(prefix);
    assert.ok(running.some((p) => /^C:\\Talvoro\\talvoro\.exe app$/i.test(p)), running.join('\n'));
    assert.ok(!running.some((p) => /conhost\.exe/i.test(p)), running.join('\n'));
    const tree = execFileSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: x.display }, encoding: 'utf8' });
    assert.match(tree, /"Talvoro": \("talvoro\.exe" "talvoro\.exe"\)/);
    assert.doesNotMatch(tree, /\("conhost\.exe"/);
  } finally {
    spawnSync('wineserver', ['-k'], { env: appEnv, timeout: 30000 });
    x.stop();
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
  // As Explorer starts it on a double-click; Wine's cmd leaves %cmdcmdline% empty, and a variable
  // of that name stands in for it, as on Windows. The key it then waits for comes on its input.
  const doubleClick = { CMDCMDLINE: 'C:\\windows\\system32\\cmd.exe /c ""C:\\talvoro-tests\\run-tests.cmd" "' };
  const r = spawnSync(wineRun, ['cmd', '/c', 'C:\\talvoro-tests\\run-tests.cmd'],
    { env: wineEnv(doubleClick), encoding: 'utf8', timeout: 1490000, input: '\r\n' });
  const results = inPrefix('C:\\talvoro-tests\\results');
  const outputs = {};
  for (const name of ['engine_tests', 'app_tests', 'live_tests']) {
    const file = path.join(results, `${name}.txt`);
    outputs[name] = fs.existsSync(file) ? fs.readFileSync(file, 'utf8').replaceAll('\r\n', '\n') : '';
  }
  const failures = Object.values(outputs).flatMap((o) => o.split('\n').filter((l) => l.startsWith('[  FAILED  ]')));
  assert.equal(r.status, 0, r.stdout + failures.join('\n'));
  assert.match(r.stdout.replaceAll('\r\n', '\n'), /^ok   engine_tests\nok   app_tests\nok   live_tests\nall test programs passed\nPress any key to continue[. ]*\n?$/);
  for (const [name, output] of Object.entries(outputs)) {
    assert.match(output, /^\[  PASSED  \] \d+ tests?\.$/m, name);
    assert.deepEqual(skippedWithoutReason(output), [], name);
  }
});
