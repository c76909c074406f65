// Files of the data and install folders that are larger than they can be, or no files at all: each
// is read only up to what it can hold, and none holds a start or a call.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  bin, tempRoot, freePort, serverEnv, waitForLine, startServer, connectClient, callText,
} from './support.mjs';

const mkfifo = (file) => execFileSync('mkfifo', [file]);
const models = path.join(path.dirname(path.dirname(bin)), 'fixtures/whisper');
const ortLibrary = path.join(process.env.NODE_PATH, 'onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1');

test('a key file of a gigabyte is no key: the start is prompt and a new key serves', { timeout: 60000 }, async () => {
  const root = tempRoot('talvoro-bounds-');
  const keyFile = path.join(root, '.mcp_key');
  fs.writeFileSync(keyFile, 'A'.repeat(40));
  fs.truncateSync(keyFile, 1024 ** 3);  // sparse: no gigabyte is written
  const server = await startServer({ root });
  try {
    assert.match(server.key, /^[A-Za-z0-9_-]{43}$/);
    const client = await connectClient(server.url, server.key, 'e2e-bounds');
    assert.match(await callText(client, 'status'), /"map_seq"/);
    await client.close();
  } finally {
    await server.stop();
  }
});

test('a settings file over 1 MiB gives the defaults, with one line in the log', async () => {
  const root = tempRoot('talvoro-bounds-');
  const data = path.join(root, 'Talvoro');
  fs.mkdirSync(data);
  const big = JSON.stringify({ readonly: true, padding: 'x'.repeat(2 * 1024 * 1024) });
  fs.writeFileSync(path.join(data, 'settings.json'), big);
  const port = await freePort();
  const child = spawn(bin, [], { env: serverEnv(root, port), stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  try {
    await waitForLine(child.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp/, 15000);
    const health = await (await fetch(`http://127.0.0.1:${port}/health`)).json();
    assert.equal(health.readonly, false);
    await fetch(`http://127.0.0.1:${port}/health`);
    const said = stderr.match(/settings\.json is larger than 1 MiB; the settings are the defaults/g) ?? [];
    assert.equal(said.length, 1, stderr);
  } finally {
    child.kill('SIGKILL');
  }
});

test('notes and recipes files larger than they may be are not read whole, and nothing replaces them', { timeout: 60000 }, async () => {
  const root = tempRoot('talvoro-bounds-');
  const apps = path.join(root, 'Talvoro', 'apps');
  fs.mkdirSync(apps, { recursive: true });
  const notes = path.join(apps, 'notepad.exe.md');
  const recipes = path.join(apps, 'notepad.exe.recipes.json');
  fs.writeFileSync(notes, 'n'.repeat(2 * 1024 * 1024));
  fs.writeFileSync(recipes, JSON.stringify({ kept: { about: 'x'.repeat(9 * 1024 * 1024), steps: [] } }));
  const recipesBefore = fs.statSync(recipes).size;
  const server = await startServer({ root });
  const client = await connectClient(server.url, server.key, 'e2e-bounds');
  try {
    const read = await callText(client, 'app_notes', { app: 'notepad.exe' });
    assert.ok(Buffer.byteLength(read) < 3000, `${Buffer.byteLength(read)} bytes`);
    assert.match(read, /notes file .*notepad\.exe\.md is larger than notes may be/);
    assert.match(read, /recipes file of notepad\.exe .* is larger than the 8 MiB a recipes file may hold/);
    assert.match(await callText(client, 'save_app_notes', { app: 'notepad.exe', text: 'more', append: true }),
      /^ERROR .*OSError: the notes file .* is larger than notes may be, so nothing is appended/);
    assert.match(await callText(client, 'save_recipe', { app: 'notepad.exe', name: 'new', steps: [{ press: 'ctrl+s' }] }),
      /^ERROR .*OSError: the recipes file of notepad\.exe .* is not read; move it away/);
    assert.equal(fs.statSync(recipes).size, recipesBefore);
    assert.equal(fs.statSync(notes).size, 2 * 1024 * 1024);
  } finally {
    await client.close();
    await server.stop();
  }
});

test('a pipe named talvoro.log does not hold the window application', { timeout: 60000 }, async () => {
  const root = tempRoot('talvoro-bounds-');
  fs.mkdirSync(path.join(root, 'Talvoro'));
  mkfifo(path.join(root, 'Talvoro', 'talvoro.log'));
  // Its lines then go to the standard error; the server's start line shows there.
  const port = await freePort();
  const child = spawn(bin, ['app', '--hidden'], {
    env: serverEnv(root, port, { TALVORO_SIM_ROOT: root }), stdio: ['ignore', 'ignore', 'pipe'],
  });
  try {
    await waitForLine(child.stderr, /talvoro\.exe on http:\/\/127\.0\.0\.1:\d+\/mcp/, 15000);
    assert.equal((await fetch(`http://127.0.0.1:${port}/health`)).status, 200);
  } finally {
    child.kill('SIGKILL');
  }
});

test('a pipe in a speech model file\'s place is refused, not waited on', { timeout: 60000 }, () => {
  const root = tempRoot('talvoro-bounds-');
  const folder = path.join(root, 'model');
  fs.cpSync(path.join(models, 'tiny'), folder, { recursive: true });
  const encoder = path.join(folder, 'onnx', 'encoder_model_q4f16.onnx');
  fs.rmSync(encoder);
  mkfifo(encoder);
  fs.mkdirSync(path.join(root, '.tmp/ort'), { recursive: true });
  fs.copyFileSync(ortLibrary, path.join(root, '.tmp/ort', 'libonnxruntime.so.1'));
  const run = spawnSync(bin, ['--whisper', folder, '--cpu'], {
    env: { ...process.env, TALVORO_ROOT: root }, encoding: 'utf8', timeout: 30000,
  });
  assert.equal(run.signal, null, 'the model load was held');
  assert.equal(run.status, 1);
  assert.match(run.stderr, /encoder_model_q4f16\.onnx: not a regular file/);
});

test('start-up keeps the temporary file of a writer that still runs, however old it looks', async () => {
  const root = tempRoot('talvoro-bounds-');
  const data = path.join(root, 'Talvoro');
  fs.mkdirSync(data);
  // A save under way in another process whose file looks an hour old, as after the clock jumped.
  const writer = spawn('sleep', ['60'], { stdio: 'ignore' });
  const gone = spawnSync('true').pid;
  const tag = (pid) => pid.toString(16).padStart(8, '0') + '0badf00d';
  const running = path.join(data, `settings.json.${tag(writer.pid)}.tmp`);
  const ended = path.join(data, `settings.json.${tag(gone)}.tmp`);
  for (const file of [running, ended]) {
    fs.writeFileSync(file, '{"port": 1');
    const hourAgo = new Date(Date.now() - 3600 * 1000);
    fs.utimesSync(file, hourAgo, hourAgo);
  }
  const server = await startServer({ root });
  try {
    assert.equal(fs.existsSync(running), true);
    assert.equal(fs.existsSync(ended), false);
  } finally {
    await server.stop();
    writer.kill('SIGKILL');
  }
});

test('the status names an OCR reader the set-up could not make', async () => {
  const root = tempRoot('talvoro-bounds-');
  const tessdata = path.join(root, 'tessdata');
  fs.mkdirSync(tessdata);
  const system = spawnSync('sh', ['-c', 'ls -d /usr/share/tesseract-ocr/*/tessdata'], { encoding: 'utf8' })
    .stdout.split('\n').find((d) => d && fs.existsSync(path.join(d, 'rus.traineddata')));
  fs.symlinkSync(path.join(system, 'rus.traineddata'), path.join(tessdata, 'rus.traineddata'));
  const windir = path.join(path.dirname(path.dirname(bin)), 'fixtures');
  const server = await startServer({ root, env: { WINDIR: windir, TESSDATA_PREFIX: tessdata } });
  try {
    let ocr = 'starting';
    for (let i = 0; i < 2000 && ['starting', 'unavailable'].includes(ocr); ++i) {
      ({ ocr } = await (await fetch(`http://127.0.0.1:${server.port}/health`)).json());
      await new Promise((r) => setTimeout(r, 5));
    }
    assert.equal(ocr, 'ru (no en-US reader)');
  } finally {
    await server.stop();
  }
});
