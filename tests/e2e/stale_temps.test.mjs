// The server killed with SIGKILL while it writes its files (a new access key at its first start,
// notes and recipes during tool calls), then started again: no temporary file of its own that is a
// minute old is left, and files of other names stay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { bin, tempRoot, freePort, serverEnv, startServer, connectClient } from './support.mjs';

const ours = /\.[0-9a-f]{16}\.tmp$/;
const temporaries = (root) => fs.readdirSync(root, { recursive: true }).filter((n) => ours.test(n));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A process killed at a random moment may be in the sanitizer's leak check at its exit, whose
// helper then reports the death: killed servers go without that check, the last one keeps it.
const killable = { ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ?? ''}:detect_leaks=0` };

test('a start after killed writes removes the temporary files they left', { timeout: 300000 }, async () => {
  const root = tempRoot('talvoro-stale-');
  const port = await freePort();
  for (let i = 0; i < 20; ++i) {
    fs.rmSync(path.join(root, '.mcp_key'), { force: true });
    const child = spawn(bin, [], { env: serverEnv(root, port, killable), stdio: 'ignore' });
    const exited = new Promise((resolve) => child.on('exit', resolve));
    await sleep(Math.random() * 150);
    child.kill('SIGKILL');
    await exited;
  }
  for (let i = 0; i < 6; ++i) {
    const server = await startServer({ root, env: killable });
    const client = await connectClient(server.url, server.key, 'e2e-stale');
    for (let j = 0; j < 30; ++j) {
      client.callTool({ name: 'save_app_notes', arguments: { app: 'game.exe', text: `${j} `.repeat(2000) } }).catch(() => {});
      client.callTool({
        name: 'save_recipe',
        arguments: { app: 'game.exe', name: `r${j}`, about: 'x'.repeat(50000), steps: [{ press: 'f5' }] },
      }).catch(() => {});
    }
    await sleep(20 + Math.random() * 200);
    server.child.kill('SIGKILL');
    await server.exited;
  }

  // What a killed save of the settings or of the icon names leaves, and names that are not ours.
  const data = path.join(root, 'Talvoro');
  const planted = ['settings.json.00000000000000aa.tmp', path.join('apps', 'game.exe.icons.00000000000000aa.tmp')];
  const foreign = ['settings.json.tmp', path.join('apps', 'game.exe.icons.tmp'), 'notes.0000000000000aa.tmp'];
  fs.mkdirSync(path.join(data, 'apps'), { recursive: true });
  for (const name of [...planted, ...foreign]) fs.writeFileSync(path.join(data, name), 'half');
  const left = temporaries(root);
  assert.ok(left.length >= planted.length);
  const then = new Date(Date.now() - 120000);
  for (const name of [...left, ...foreign.map((n) => path.join('Talvoro', n))])
    fs.utimesSync(path.join(root, name), then, then);

  const server = await startServer({ root });
  try {
    assert.deepEqual(temporaries(root), []);
    for (const name of foreign) assert.ok(fs.existsSync(path.join(data, name)), name);
  } finally {
    await server.stop();
  }
});
