// `talvoro --detect picture [longest-side]`: the detector (a tiny model in the real ONNX Runtime)
// runs once on an image file and the program prints its one line. Also the Windows program under
// Wine, loading onnxruntime.dll from its install root.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bin, tempRoot, writePng } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ortBin = path.join(process.env.NODE_PATH, 'onnxruntime-node/bin/napi-v6');
const constantModel = path.join(path.dirname(path.dirname(bin)), 'fixtures/models/constant.onnx');

// An install root with the tiny constant model and the runtime library in its .tmp/ort folder.
function installRoot(libraryFiles) {
  const root = tempRoot('talvoro-detect-');
  fs.mkdirSync(path.join(root, 'models/gpa'), { recursive: true });
  fs.copyFileSync(constantModel, path.join(root, 'models/gpa/model.onnx'));
  fs.mkdirSync(path.join(root, '.tmp/ort'), { recursive: true });
  for (const [from, name] of libraryFiles) fs.copyFileSync(from, path.join(root, '.tmp/ort', name));
  writePng(path.join(root, 'window.png'), 1200, 800);
  return root;
}

// The constant model's boxes in a 1200 x 800 picture, at the picture's size and reduced to 1024.
const at1920 = '1920 boxes 9 in window 6 [(115, 310), (215, 310), (310, 210), (315, 310), (345, 310), (510, 210)]\n';
const at1024 = '1024 boxes 9 in window 6 [(134, 363), (251, 363), (363, 245), (368, 363), (403, 363), (597, 245)]\n';

test('--detect prints one line for a picture, nothing without a detector or a picture', () => {
  const root = installRoot([[path.join(ortBin, 'linux/x64/libonnxruntime.so.1'), 'libonnxruntime.so.1']]);
  const picture = path.join(root, 'window.png');
  // A relative TALVORO_ROOT is taken from the folder the program starts in.
  const run = (args, env = {}) => spawnSync(bin, args, {
    cwd: path.dirname(root), encoding: 'utf8',
    env: { ...process.env, TALVORO_ROOT: path.basename(root), APPDATA: root, ...env },
  });
  const cases = [
    { args: ['--detect', picture, '1024'], out: at1024, err: 'talvoro: UI detector on CPUExecutionProvider\n' },
    { args: ['--detect', picture], out: at1920 },
    { args: ['--detect', picture, '1024x'], out: at1920 },
    { args: ['--render-pill', 'x.png', '--detect', picture], out: at1920 },  // the earlier option in the search order decides
    { args: ['--detect', path.join(root, 'missing.png'), '1024'], out: '' },
    { args: ['--detect', root], out: '' },  // a folder is no picture either
    { args: ['--detect'], out: '' },
    { args: ['--detect', picture], env: { TALVORO_ROOT: path.join(root, 'nothing-here') }, out: '',
      err: 'talvoro: UI detector unavailable (no model or onnxruntime.dll)\n' },
  ];
  for (const c of cases) {
    const r = run(c.args, c.env);
    assert.equal(r.status, 0, `${c.args.join(' ')}: ${r.stderr}`);
    assert.equal(r.stdout, c.out, c.args.join(' '));
    if (c.err !== undefined) assert.equal(r.stderr, c.err, c.args.join(' '));
  }
});

const exe = path.join(repo, 'build-win/app/talvoro.exe');
function hasWine() {
  try { execFileSync('sh', ['-c', 'command -v wine && command -v xvfb-run'], { stdio: 'ignore' }); return true; } catch { return false; }
}
const skip = !hasWine() ? 'wine or xvfb-run is not installed: the Windows run is skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: the Windows run is skipped` : false;

test('talvoro.exe --detect under Wine loads onnxruntime.dll from its install root', { skip, timeout: 180000 }, () => {
  const win = path.join(ortBin, 'win32/x64');
  const root = installRoot([[path.join(win, 'onnxruntime.dll'), 'onnxruntime.dll'], [path.join(win, 'DirectML.dll'), 'DirectML.dll']]);
  // Wine's Direct3D 12 ends the whole process when DirectML asks it for a device, so the detector
  // is set to the CPU, in the settings of the prefix's user (Wine sets APPDATA itself).
  const prefix = process.env.TALVORO_WINEPREFIX || path.join(process.env.HOME, '.cache/talvoro/wineprefix');
  execFileSync(path.join(repo, 'scripts/wine-run'), ['cmd', '/c', 'exit'], { stdio: 'ignore' });
  const settings = path.join(prefix, 'drive_c/users', os.userInfo().username, 'AppData/Roaming/Talvoro/settings.json');
  const before = fs.existsSync(settings) ? fs.readFileSync(settings) : null;
  fs.mkdirSync(path.dirname(settings), { recursive: true });
  fs.writeFileSync(settings, '{"detector_cpu": true}');
  try {
    const winPath = (p) => 'Z:' + p.replaceAll('/', '\\');
    const env = { ...process.env, TALVORO_ROOT: winPath(root) };
    delete env.DISPLAY;
    const r = spawnSync(path.join(repo, 'scripts/wine-run'), [exe, '--detect', winPath(path.join(root, 'window.png')), '1024'],
      { env, encoding: 'utf8', timeout: 170000 });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout.replaceAll('\r\n', '\n'), at1024);
    assert.match(r.stderr, /talvoro: UI detector on CPUExecutionProvider/);
  } finally {
    if (before === null) fs.rmSync(settings, { force: true }); else fs.writeFileSync(settings, before);
  }
});
