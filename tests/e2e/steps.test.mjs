// Batches, the recipe draft, recipes and app notes over MCP from the official SDK client, against
// the headless server on a stand-in sign-in window.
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
  client = await connectClient(server.url, server.key, 'e2e-steps');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

const call = (name, args) => callText(client, name, args);

const lines = (...l) => l.join('\n');

test('a batch signs in, the report offers it as a recipe, and the recipe replays it', async () => {
  assert.equal(await call('do', { observe: false, steps: [
    { type_text: { text: 'ann', query: 'User', clear: true } },
    { type_text: { text: 'hunter2', query: 'Password' } },
    { press: 'tab' },
    { click: 'Remember' },
    { click: 'Sign in' },
  ] }), lines(
    'ran 5 step(s)',
    '1. type_text: found 1.1 edit "User" @500,192 400x24 focus in w1 | typed 3 chars (in the background: value written)',
    '2. type_text: found 1.2 edit "Password" ="***" @500,232 400x24 password in w1 | typed 7 chars (in the background: value written)',
    '3. press: pressed tab into w1 "Sign in - Login" (mouse/focus taken for a moment: the window is in front: keys go through the real keyboard)',
    '4. click: found 1.3 checkbox "Remember me" @400,270 unchecked in w1 | clicked 1.3 @400,270 (in the background: pressed)',
    '5. click: found 1.4 button "Sign in" @375,620 in w1 | clicked 1.4 @375,620 (in the background: pressed)'));

  // The typed password is no step: neither the offer nor the saved file holds it.
  assert.equal(await call('notify_user', { message: 'signed in' }), lines(
    'shown to the user',
    'recipe draft from your last 4 steps in login.exe (check it: drop wrong turns before saving):',
    '  1. {"type_text": {"text": "ann", "query": "User", "clear": true}}',
    '  2. {"press": "tab"}',
    '  3. {"click": "Remember"}',
    '  4. {"click": "Sign in"}',
    '  (a typed password was left out)',
    'If the user may want this again, keep it: save_recipe(name="...", about="...", draft=true) -- or pass corrected steps yourself.'));
  const file = path.join(server.root, 'Talvoro', 'apps', 'login.exe.recipes.json');
  assert.equal(await call('save_recipe', { name: 'sign in', about: 'the sign-in form', draft: true }),
    `saved recipe 'sign in' for login.exe: 4 steps (${file})`);
  assert.ok(!fs.readFileSync(file, 'utf8').includes('hunter2'));
  assert.equal(await call('save_recipe', { name: 'again', draft: true }),
    "ERROR Error executing tool save_recipe: ValueError: no recipe draft: it is offered by notify_user(kind='done') after 3+ steps in one app; pass steps yourself");

  const replay = await call('recipe', { name: 'Sign In' });
  assert.match(replay, /^recipe 'sign in' \(login\.exe\)\nran 4 step\(s\)\n1\. type_text: found 1\.1 edit "User" ="ann" /);
  assert.match(replay, /\n4\. click: found 1\.4 button "Sign in" @375,620 in w1 \| clicked 1\.4 /);
  // The form was filled in already: only the box the recipe ticks again changed.
  assert.match(replay, /\n~ 1\.3 checkbox "Remember me" @400,270 unchecked$/);
  const recipes = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(recipes['sign in'].runs, 1);
  assert.match(recipes['sign in'].last_run, /^\d{4}-\d\d-\d\d$/);
  assert.equal(await call('recipe', { name: 'log out' }),
    "ERROR Error executing tool recipe: ToolError: no recipe 'log out' for login.exe; saved: sign in");
});

test('a wait that timed out is no step of the draft', async () => {
  const ran = await call('do', { observe: false, steps: [
    { type_text: { text: 'bob', query: 'User', clear: true } },
    { wait: { text: 'never shown', timeout: 0.2 } },
    { click: 'Remember' },
    { press: 'tab' },
  ] });
  assert.match(ran, /\n2\. wait: TIMEOUT: «never shown» did not appear within 0 s/);
  const offer = await call('notify_user', { message: 'ticked' });
  assert.match(offer, /\n {2}1\. \{"type_text": \{"text": "bob", "query": "User", "clear": true\}\}\n {2}2\. \{"click": "Remember"\}\n {2}3\. \{"press": "tab"\}\n/);
  assert.doesNotMatch(offer, /wait|never shown/);
});

test('app notes are saved, extended and read back with the recipes', async () => {
  const notes = path.join(server.root, 'Talvoro', 'apps', 'login.exe.md');
  assert.equal(await call('save_app_notes', { text: 'tab -> next field' }), `saved notes for login.exe (${notes})`);
  assert.equal(await call('save_app_notes', { text: 'enter -> sign in', append: true, app: 'Login' }),
    `saved notes for Login (${notes})`);
  const header = fs.readFileSync(notes, 'utf8').split('\n')[0];
  assert.match(header, /^<!-- login\.exe · updated \d{4}-\d\d-\d\d -->$/);
  assert.equal(await call('app_notes', {}), lines(header, 'tab -> next field', '', 'enter -> sign in', '', '',
    'Saved recipes for login.exe (run one with recipe(name=...), 1 total):', '- sign in: the sign-in form (4 steps)'));
  assert.equal(await call('save_app_notes', { text: '  ' }),
    'ERROR Error executing tool save_app_notes: ValueError: empty notes');
  assert.equal(await call('app_notes', { app: 'other.exe' }),
    'no notes saved for other.exe. If this is a game, open its settings -> Controls / Keybindings, read them with `screen` and save a short cheat sheet with save_app_notes.');
  // The map points the agent at them.
  assert.match(await call('screen', {}), /^\[seq \d+ \| 1920x1080 \| fg w2 "Welcome" \| [^\n]*\| saved notes for login\.exe: read app_notes\]\n/);
});

test('notify_user asks the user', async () => {
  assert.equal(await call('notify_user', { message: 'Which  account?', kind: 'Question' }),
    'shown to the user (waiting for their answer)');
  const listed = await client.listTools();
  for (const name of ['do', 'recipe', 'save_recipe', 'app_notes', 'save_app_notes', 'notify_user'])
    assert.ok(listed.tools.some((t) => t.name === name), name);
});

test('a recipe keeps a short name and a one-line description', async () => {
  const steps = [{ click: 'Sign in' }];
  const app = 'bounds.exe';
  const name = 'n'.repeat(100);
  const about = 'a'.repeat(500);
  assert.equal(await call('save_recipe', { app, name: name + 'n', steps }),
    "ERROR Error executing tool save_recipe: ValueError: the recipe name has 101 characters; keep it under 100 (a few words: 'dark theme')");
  assert.equal(await call('save_recipe', { app, name, about: about + 'a', steps }),
    'ERROR Error executing tool save_recipe: ValueError: about has 501 characters; keep it under 500 (one sentence on what the recipe does)');
  assert.match(await call('save_recipe', { app, name, about, steps }), new RegExp(`^saved recipe '${name}' for bounds\\.exe: 1 steps `));
  assert.match(await call('app_notes', { app }), new RegExp(`\n- ${name}: ${about} \\(1 steps\\)$`));
});
