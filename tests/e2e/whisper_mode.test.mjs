// `talvoro --whisper MODEL FILES... [--cpu]`: the tiny speech model in the real ONNX Runtime on a
// recording that espeak-ng says and sox makes 16 kHz, natively and as talvoro.exe under Wine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bin, tempRoot, winePath } from './support.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ortBin = path.join(process.env.NODE_PATH, 'onnxruntime-node/bin/napi-v6');
const models = path.join(path.dirname(path.dirname(bin)), 'fixtures/whisper');

// An install root with the runtime in its .tmp/ort folder, and "hello world" said into hello.ru.wav.
function setUp(libraryFiles) {
  const root = tempRoot('talvoro-whisper-');
  fs.mkdirSync(path.join(root, '.tmp/ort'), { recursive: true });
  for (const [from, name] of libraryFiles) fs.copyFileSync(from, path.join(root, '.tmp/ort', name));
  execFileSync('espeak-ng', ['-v', 'en', '-w', path.join(root, 'said.wav'), 'hello world']);
  execFileSync('sox', [path.join(root, 'said.wav'), '-r', '16000', '-c', '1', '-b', '16', path.join(root, 'hello.ru.wav')]);
  return root;
}

// One line per run: detected, then with the language the file's name gives.
const runs = /^hello\.ru\.wav None +\d+ ms \| Ok\("hello world\."\)\nhello\.ru\.wav "ru" +\d+ ms \| Ok\("привет мир"\)\n$/;

test('--whisper loads the model and recognises each file twice', () => {
  const root = setUp([[path.join(ortBin, 'linux/x64/libonnxruntime.so.1'), 'libonnxruntime.so.1']]);
  const wav = path.join(root, 'hello.ru.wav');
  const run = (args) => spawnSync(bin, args, { encoding: 'utf8', env: { ...process.env, TALVORO_ROOT: root } });

  const cpu = run(['--whisper', path.join(models, 'tiny'), wav, '--cpu']);
  assert.equal(cpu.status, 0, cpu.stderr);
  const [first, ...rest] = cpu.stdout.split(/(?<=\n)/);
  assert.match(first, /^loaded on CPU in \d+ ms\n$/);
  assert.match(rest.join(''), runs);

  // No DirectML in the Linux runtime: the load falls back to the CPU.
  const fallback = run(['--whisper', path.join(models, 'tiny'), wav]);
  assert.equal(fallback.status, 0, fallback.stderr);
  assert.match(fallback.stdout, /^loaded on CPU in \d+ ms\n/);

  const alone = run(['--whisper', path.join(models, 'tiny')]);
  assert.match(alone.stdout, /^loaded on CPU in \d+ ms\n$/);

  const broken = run(['--whisper', path.join(models, 'no_translate'), wav, '--cpu']);
  assert.equal(broken.status, 1);
  assert.equal(broken.stdout, '');
  assert.equal(broken.stderr, 'whisper: no token <|translate|>\n');

  // The language comes from the file name's own suffix and only when the model knows it; a file
  // that cannot be read as 16-bit PCM, or not at all, is answered with the reason.
  const dotted = path.join(root, 'v1.2');
  fs.mkdirSync(dotted);
  fs.copyFileSync(wav, path.join(dotted, 'hello.wav'));
  fs.copyFileSync(wav, path.join(root, 'hello.xx.wav'));
  execFileSync('sox', [wav, '-e', 'floating-point', '-b', '32', path.join(root, 'float.ru.wav')]);
  const odd = run(['--whisper', path.join(models, 'tiny'), path.join(dotted, 'hello.wav'), path.join(root, 'hello.xx.wav'),
    path.join(root, 'float.ru.wav'), path.join(root, 'missing.wav'), '--cpu']);
  assert.equal(odd.status, 0, odd.stderr);
  const lines = odd.stdout.split('\n').slice(1, -1);
  assert.equal(lines.length, 8, odd.stdout);
  assert.match(lines[0], /^hello\.wav None +\d+ ms \| Ok\("hello world\."\)$/);
  assert.match(lines[1], /^hello\.wav None +\d+ ms \| Ok\("hello world\."\)$/);
  assert.match(lines[3], /^hello\.xx\.wav None /);
  assert.match(lines[4], /^float\.ru\.wav None +\d+ ms \| Err\("ValueError: not 16-bit PCM audio \(format 3, 32 bits per sample\)"\)$/);
  assert.match(lines[5], /^float\.ru\.wav "ru" .*Err\("ValueError: not 16-bit PCM/);
  assert.match(lines[6], /^missing\.wav None +\d+ ms \| Err\("OSError: .*missing\.wav/);

  // What is not 16 kHz mono 16-bit PCM is refused with the reason, never heard as silence or at the
  // wrong pace; the language suffix is read in any case.
  fs.writeFileSync(path.join(root, 'empty.wav'), '');
  fs.writeFileSync(path.join(root, 'text.wav'), 'hello world\n');
  fs.writeFileSync(path.join(root, 'random.wav'), Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7919) % 251)));
  execFileSync('sox', [wav, '-r', '44100', path.join(root, 'cd.wav')]);
  execFileSync('sox', [wav, '-c', '2', path.join(root, 'stereo.wav')]);
  fs.copyFileSync(wav, path.join(root, 'HELLO.RU.WAV'));
  const refused = run(['--whisper', path.join(models, 'tiny'), ...['empty.wav', 'text.wav', 'random.wav', 'cd.wav', 'stereo.wav', 'HELLO.RU.WAV']
    .map((f) => path.join(root, f)), '--cpu']);
  assert.equal(refused.status, 0, refused.stderr);
  const said = refused.stdout.split('\n').slice(1, -1);
  for (const [i, name] of ['empty.wav', 'text.wav', 'random.wav'].entries())
    assert.match(said[2 * i], new RegExp(`^${name.replace('.', '\\.')} None +\\d+ ms \\| Err\\("ValueError: not a WAV file`), said[2 * i]);
  assert.match(said[6], /^cd\.wav None +\d+ ms \| Err\("ValueError: not 16 kHz mono audio \(44100 Hz, mono\)/);
  assert.match(said[8], /^stereo\.wav None +\d+ ms \| Err\("ValueError: not 16 kHz mono audio \(16000 Hz, 2 channels\)/);
  assert.match(said[11], /^HELLO\.RU\.WAV "ru" +\d+ ms \| Ok\("привет мир"\)$/);

  // A recording longer than the model's 30 s window is heard whole, window by window.
  execFileSync('sox', [wav, path.join(root, 'long.wav'), 'pad', '0', '40']);
  execFileSync('sox', [path.join(root, 'long.wav'), wav, path.join(root, 'twice.wav')]);
  const long = run(['--whisper', path.join(models, 'tiny'), path.join(root, 'twice.wav'), '--cpu']);
  assert.equal(long.status, 0, long.stderr);
  assert.match(long.stdout.split('\n')[1], /^twice\.wav None +\d+ ms \| Ok\("hello world\. hello world\."\)$/);

  const last = run(['--cpu', '--whisper']);
  assert.equal(last.status, 1);
  assert.match(last.stderr, /^whisper: .*vocab\.json/);
});

const exe = path.join(repo, 'build-win/app/talvoro.exe');
function hasWine() {
  try { execFileSync('sh', ['-c', 'command -v wine && command -v xvfb-run'], { stdio: 'ignore' }); return true; } catch { return false; }
}
const skip = !hasWine() ? 'wine or xvfb-run is not installed: the Windows run is skipped'
  : !fs.existsSync(exe) ? `no Windows build at ${exe}: the Windows run is skipped` : false;

test('talvoro.exe --whisper under Wine', { skip, timeout: 180000 }, () => {
  const win = path.join(ortBin, 'win32/x64');
  const root = setUp([[path.join(win, 'onnxruntime.dll'), 'onnxruntime.dll'], [path.join(win, 'DirectML.dll'), 'DirectML.dll']]);
  const env = { ...process.env, TALVORO_ROOT: winePath(root) };
  delete env.DISPLAY;
  // --cpu: Wine's Direct3D 12 ends the whole process when DirectML asks it for a device.
  const r = spawnSync(path.join(repo, 'scripts/wine-run'),
    [exe, '--whisper', winePath(path.join(models, 'tiny')), winePath(path.join(root, 'hello.ru.wav')), '--cpu'],
    { env, encoding: 'utf8', timeout: 170000 });
  assert.equal(r.status, 0, r.stderr);
  const out = r.stdout.replaceAll('\r\n', '\n');
  const [first, ...rest] = out.split(/(?<=\n)/);
  assert.match(first, /^loaded on CPU in \d+ ms\n$/);
  // Windows paths: the file name is what follows the last backslash.
  assert.match(rest.join(''), runs);
});
