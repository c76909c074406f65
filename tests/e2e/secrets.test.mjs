// Secrets stay where they were put, over MCP from the official SDK client on a stand-in payment
// window: a PIN set with ui_action, typed with type_text or pressed key by key into its password
// field reaches neither the recipe draft, nor the recipes file, nor the user's Overview page; a
// field without a name is never found again by what it holds. The same for a sign-in window
// behind the user's, whose keys go where the agent's click put them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bin, callText, connectClient, serverEnv, startApp, startServer } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const scene = path.join(here, 'data/secrets_scene.json');
const behind = path.join(here, 'data/sign_in_behind_scene.json');
const windir = path.resolve(path.dirname(path.dirname(bin)), 'fixtures');
const lines = (...l) => l.join('\n');
const secrets = ['4711', '8642', '1357', 'ada@example.com'];
const withoutSecrets = (text) => secrets.filter((s) => text.includes(s));

test('no secret and no field content reaches the recipe draft or the recipes file', async () => {
  const server = await startServer({ env: { TALVORO_SIM_SCENE: scene, TALVORO_LANG: 'en' } });
  const client = await connectClient(server.url, server.key, 'e2e-secrets');
  const call = (name, args) => callText(client, name, args);
  try {
    const file = path.join(server.root, 'Talvoro', 'apps', 'bank.exe.recipes.json');
    assert.match(await call('ui_action', { query: 'PIN', action: 'set_value', value: '4711', observe: false }),
      /^found 1\.3 edit "PIN" /);
    // Key by key after a click into the field; the Tab that leaves it is a step.
    assert.match(await call('click', { query: 'PIN', observe: false }), /^found 1\.3 edit "PIN" /);
    for (const keys of ['8', '6', 'shift+4', '2'])
      assert.match(await call('press', { keys, observe: false }), /^pressed ••• into w1 /);
    assert.match(await call('press', { keys: 'tab', observe: false }), /^pressed tab /);
    // The field without a name holds an address: no step can find it by that.
    assert.match(await call('click', { target: '1.2', observe: false }), /^clicked 1\.2 /);
    assert.match(await call('type_text', { target: '1.2', text: 'x', observe: false }), /^typed 1 chars/);
    assert.match(await call('click', { query: 'Remember', observe: false }), /^found 1\.4 checkbox/);
    assert.match(await call('click', { query: 'Pay', observe: false }), /^found 1\.5 button "Pay"/);

    const offer = await call('notify_user', { message: 'paid' });
    assert.equal(offer, lines(
      'shown to the user',
      'recipe draft from your last 4 steps in bank.exe (check it: drop wrong turns before saving):',
      '  1. {"click": "PIN"}',
      '  2. {"press": "tab"}',
      '  3. {"click": "Remember"}',
      '  4. {"click": "Pay"}',
      '  (a typed password was left out)',
      '  (a step on a field without a name was left out)',
      'If the user may want this again, keep it: save_recipe(name="...", about="...", draft=true) -- or pass corrected steps yourself.'));
    assert.equal(await call('save_recipe', { name: 'pay', draft: true }),
      `saved recipe 'pay' for bank.exe: 4 steps (${file})`);
    const saved = fs.readFileSync(file, 'utf8');
    assert.deepEqual(JSON.parse(saved).pay.steps, [{ click: 'PIN' }, { press: 'tab' }, { click: 'Remember' }, { click: 'Pay' }]);

    // The same inside a batch.
    assert.match(await call('do', { observe: false, steps: [
      { type_text: { text: '1357', query: 'PIN', clear: true } },
      { click: { query: 'PIN', observe: false } },
      { press: '7' },
      { press: 'enter' },
      { ui_action: { target: '1.2', action: 'set_value', value: 'ada@example.com' } },
      { click: 'Pay' },
    ] }), /^ran 6 step\(s\)\n/);
    const again = await call('notify_user', { message: 'paid again' });
    assert.match(again, /^shown to the user\nrecipe draft from your last 3 steps in bank\.exe /);
    assert.match(again, /\n {2}1\. \{"click": "PIN"\}\n {2}2\. \{"press": "enter"\}\n {2}3\. \{"click": "Pay"\}\n/);
    assert.match(again, /\n {2}\(a typed password was left out\)\n {2}\(a step on a field without a name was left out\)\n/);
    await call('save_recipe', { name: 'pay again', draft: true });
    assert.deepEqual(withoutSecrets(offer + again + fs.readFileSync(file, 'utf8')), []);
  } finally {
    await client.close();
    await server.stop();
  }
});

// The window application on the stand-in desktop: what the user reads on its Overview page.
test('the Overview page shows dots where a PIN went into its field', { timeout: 90000 }, async () => {
  const env = { TALVORO_SIM_SCENE: scene, TALVORO_LANG: 'en', WINDIR: windir };
  const app = await startApp(['--hidden'], { env });
  const client = await connectClient(app.url, app.key, 'e2e-secrets-window');
  const call = (name, args) => callText(client, name, args);
  try {
    assert.match(await call('type_text', { query: 'PIN', text: '4711', observe: false }), /^found 1\.3 /);
    assert.match(await call('ui_action', { query: 'PIN', action: 'set_value', value: '8642', observe: false }),
      /^found 1\.3 /);
    assert.match(await call('click', { query: 'PIN', observe: false }), /^found 1\.3 /);
    assert.match(await call('press', { keys: '5', observe: false }), /^pressed ••• /);
    // A second start shows the window of the running copy, on its Overview page.
    const shown = spawnSync(bin, ['app'], { env: serverEnv(app.root, app.port, { TALVORO_SIM_ROOT: app.root, ...env }),
      encoding: 'utf8', timeout: 30000 });
    assert.equal(shown.status, 0, shown.stderr);
    let page = '';
    for (const until = Date.now() + 15000; Date.now() < until && !/Recent agent actions/.test(page);)
      page = await call('read_text', { window: 'Talvoro' });
    // The newest first: the key, the click, the value set and the typing, each without its secret
    // (the OCR of the stand-in reads the dots as nothing or as letters).
    const rows = page.split('\n').filter((l) => /^"[^"]*(Presses|«PIN»|Types:)[^"]*" @/.test(l));
    assert.equal(rows.length, 4, page);
    assert.match(rows[0], /Presses/);
    assert.match(rows[1], /Click: «PIN»/);
    assert.match(rows[2], /«PIN»/);
    assert.match(rows[3], /Types: /);
    assert.deepEqual(withoutSecrets(page), []);
    assert.doesNotMatch(page, /Presses 5/);
  } finally {
    await client.close();
    await app.stop();
  }
});

// What the agent could leak into a sign-in window behind the user's notes: its PIN, typed or
// pressed after a click into the field, or after a Tab from the customer number; the letter and the
// card number its nameless elements show.
const behindSecrets = ['4711', '8642', '"5"', '"9"', '"3"', '7+1', '7+5', 'Dear Ada', 'IBAN', 'DE89', '4929'];
const leaked = (text) => behindSecrets.filter((s) => text.includes(s));

async function signInBehind(call) {
  const map = await call('screen', { window: 'Sign in' });
  const id = (role) => new RegExp(`\\b(\\d+\\.\\d+) ${role}\\b`).exec(map)?.[1];
  const [doc, combo] = [id('doc'), id('combo')];
  assert.ok(doc && combo, map);
  assert.match(await call('click', { query: 'Customer number', observe: false }), /^found \d+\.1 edit "Customer number" /);
  assert.match(await call('click', { query: 'PIN', observe: false }), /^found \d+\.2 edit "PIN" /);
  assert.match(await call('type_text', { text: '4711', observe: false }), /^typed 4 chars into w\d "Sign in - Bank"/);
  assert.match(await call('press', { keys: '5', observe: false }), /^pressed ••• into w\d "Sign in - Bank"/);
  assert.match(await call('press', { keys: '4+7+1+1', observe: false }), /^pressed ••• into w\d "Sign in - Bank"/);
  // The Tab moves on from the customer number into the PIN.
  assert.match(await call('type_text', { text: '12345\t8642', query: 'Customer number', observe: false }),
    /^found \d+\.1 edit "Customer number" .*typed 10 chars/s);
  assert.match(await call('click', { target: doc, observe: false }), /^clicked /);
  assert.match(await call('click', { target: combo, observe: false }), /^clicked /);
  assert.match(await call('do', { observe: false, steps: [
    { click: { query: 'Customer number', observe: false } },
    { click: { query: 'PIN', observe: false } },
    { press: '9' }, { press: '7+5' }, { type_text: '3' },
    { click: 'Sign in' },
  ] }), /^ran 6 step\(s\)\n/);
}

test('keys for a window behind the user\'s are secrets where the agent\'s click put them', async () => {
  const server = await startServer({ env: { TALVORO_SIM_SCENE: behind, TALVORO_LANG: 'en' } });
  const client = await connectClient(server.url, server.key, 'e2e-secrets-behind');
  const call = (name, args) => callText(client, name, args);
  try {
    const file = path.join(server.root, 'Talvoro', 'apps', 'bank.exe.recipes.json');
    await signInBehind(call);
    const offer = await call('notify_user', { message: 'signed in' });
    assert.equal(offer, lines(
      'shown to the user',
      'recipe draft from your last 5 steps in bank.exe (check it: drop wrong turns before saving):',
      '  1. {"click": "Customer number"}',
      '  2. {"click": "PIN"}',
      '  3. {"click": "Customer number"}',
      '  4. {"click": "PIN"}',
      '  5. {"click": "Sign in"}',
      '  (a typed password was left out)',
      '  (a step on a field without a name was left out)',
      '  (a step whose text moves to another field was left out)',
      'If the user may want this again, keep it: save_recipe(name="...", about="...", draft=true) -- or pass corrected steps yourself.'));
    // The agent's own steps keep no password either, by the field's name on the screen, or by the
    // field an earlier step clicked, where keys that name no field land.
    for (const steps of [
      [{ click: 'PIN' }, { type_text: { text: '4711', query: 'PIN' } }],
      [{ click: 'PIN' }, { ui_action: { query: 'pin', action: 'set_value', value: '4711' } }],
      [{ click: 'PIN' }, { press: '4' }],
      [{ click: 'PIN' }, { wait: 'Sign in' }, { press: '4+7+1+1' }],
      [{ type_text: { text: '12345', query: 'Customer number' } }, { click: 'PIN' }, { type_text: '4711' }],
    ]) {
      assert.equal(await call('save_recipe', { name: 'sign in', steps }),
        `ERROR Error executing tool save_recipe: ValueError: step ${steps.length} types into a password field; recipes keep no passwords`);
    }
    assert.match(await call('save_recipe', { name: 'sign in', draft: true }), /^saved recipe 'sign in' for bank\.exe: 5 steps/);
    // Keys after a click into another field, or after a Tab on from the PIN, go into no password field.
    assert.match(await call('save_recipe', { name: 'customer', app: 'bank.exe', steps: [
      { click: 'PIN' }, { click: 'Customer number' }, { type_text: '12345' },
      { click: 'PIN' }, { press: 'shift+tab' }, { type_text: '67890' },
    ] }), /^saved recipe 'customer' for bank\.exe: 6 steps/);
    assert.deepEqual(leaked(offer + fs.readFileSync(file, 'utf8')), []);
  } finally {
    await client.close();
    await server.stop();
  }
});

test('the Overview page shows dots for the keys into a window behind the user\'s', { timeout: 90000 }, async () => {
  const env = { TALVORO_SIM_SCENE: behind, TALVORO_LANG: 'en', WINDIR: windir };
  const app = await startApp(['--hidden'], { env });
  const client = await connectClient(app.url, app.key, 'e2e-secrets-behind-window');
  const call = (name, args) => callText(client, name, args);
  try {
    await signInBehind(call);
    const shown = spawnSync(bin, ['app'], { env: serverEnv(app.root, app.port, { TALVORO_SIM_ROOT: app.root, ...env }),
      encoding: 'utf8', timeout: 30000 });
    assert.equal(shown.status, 0, shown.stderr);
    // Every read is a row of the page's six, so the window gets time to come up before the first:
    // a second read would push the oldest row wanted here off the page.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    let page = '';
    for (const until = Date.now() + 15000; Date.now() < until && !/Recent agent actions/.test(page);)
      page = await call('read_text', { window: 'Talvoro' });
    const rows = page.split('\n').filter((l) => /^"[^"]*(Presses|Types:|Click)[^"]*" @/.test(l));
    // The newest that fit: the batch, the clicks on the nameless elements by their roles, the typing
    // with its Tab, a key.
    assert.ok(rows.length >= 4, page);
    assert.ok(rows.some((r) => /Click: .doc/.test(r)) && rows.some((r) => /Click: .combo/.test(r)), page);
    assert.ok(rows.some((r) => /Types: /.test(r)) && rows.some((r) => /Presses/.test(r)), page);
    assert.deepEqual(leaked(page), []);
    assert.doesNotMatch(page, /Presses [0-9]/);
  } finally {
    await client.close();
    await app.stop();
  }
});
