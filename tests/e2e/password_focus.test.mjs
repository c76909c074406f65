// A password typed where an unobserved click put the focus stays out of the recipe draft and of the
// saved recipes file: the journal asks where the focus is now, not the map read before the click.
// Over MCP from the official SDK client, with single calls and inside `do`.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, connectClient, callText } from './support.mjs';

const scene = path.join(path.dirname(fileURLToPath(import.meta.url)), 'data/steps_scene.json');

let server;
let client;
before(async () => {
  server = await startServer({ env: { TALVORO_SIM_SCENE: scene, TALVORO_LANG: 'en' } });
  client = await connectClient(server.url, server.key, 'e2e-password-focus');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

const call = (name, args) => callText(client, name, args);

test('a password typed after an unobserved click into its field is never a step', async () => {
  const file = path.join(server.root, 'Talvoro', 'apps', 'login.exe.recipes.json');

  // One call at a time: the click into the field is not observed, so the map still shows the focus
  // in the user name field when the password is typed.
  assert.match(await call('click', { query: 'Password', observe: false }), /^found 1\.2 edit "Password"/);
  assert.match(await call('type_text', { text: 's3cret!', observe: false }), /^typed 7 chars into w1 /);
  assert.match(await call('press', { keys: 'tab', observe: false }), /^pressed tab into w1 /);
  assert.match(await call('click', { query: 'Remember', observe: false }), /^found 1\.3 checkbox/);
  const offer = await call('notify_user', { message: 'signed in' });
  assert.match(offer, /\n {2}\(a typed password was left out\)\n/);
  assert.ok(!offer.includes('s3cret!'), offer);
  assert.match(await call('save_recipe', { name: 'sign in', draft: true }), /^saved recipe 'sign in' for login\.exe: 3 steps/);
  assert.ok(!fs.readFileSync(file, 'utf8').includes('s3cret!'));

  // The same inside a batch.
  const ran = await call('do', { observe: false, steps: [
    { click: { query: 'User', observe: false } },
    { click: { query: 'Password', observe: false } },
    { type_text: { text: 'hunter2', observe: false } },
    { press: 'tab' },
  ] });
  assert.match(ran, /^ran 4 step\(s\)\n/);
  const again = await call('notify_user', { message: 'signed in again' });
  assert.match(again, /\n {2}\(a typed password was left out\)\n/);
  assert.ok(!again.includes('hunter2'), again);
  await call('save_recipe', { name: 'sign in again', draft: true });
  assert.ok(!fs.readFileSync(file, 'utf8').includes('hunter2'));
});
