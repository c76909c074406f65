// The acting tools over MCP from the official SDK client, against the headless server on a
// stand-in order form: each answer, with the change it observed, is a golden text, and the form's
// state afterwards is read back from the map.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer, connectClient, callText } from './support.mjs';

const scene = path.join(path.dirname(fileURLToPath(import.meta.url)), 'data/form_scene.json');

let server;
let client;
before(async () => {
  // The form's windows paint no words: OCR (and the pixel pass behind it) would only add notes to
  // the headers of these goldens.
  server = await startServer({ env: { TALVORO_SIM_SCENE: scene, TALVORO_LANG: 'en', TALVORO_OCR: 'off' } });
  client = await connectClient(server.url, server.key, 'e2e-actions');
});
after(async () => {
  await client?.close();
  await server?.stop();
});

const call = (name, args) => callText(client, name, args);

const lines = (...l) => l.join('\n');

test('the agent fills in and sends the order form', async () => {
  assert.equal(await call('click', { target: '1.5' }), lines(
    'clicked 1.5 @500,192 (mouse/focus taken for a moment: the element has no UI Automation action)',
    '[seq 1 | 1920x1080 | fg w1 "Order - Shop" | 12 el | Nms | no changes]'));
  assert.equal(await call('type_text', { text: 'Ann Lee', target: '1.5' }), lines(
    'typed 7 chars (in the background: value written)',
    '[seq 2 | 1920x1080 | fg w1 "Order - Shop" | 12 el | Nms | changes since seq 1]',
    '~ 1.5 edit "Name" ="Ann Lee" @500,192 400x24 focus'));
  assert.equal(await call('type_text', { text: 'ann@example.com', query: 'email' }), lines(
    'found 1.6 edit "Email" @500,232 400x24 in w1',
    'typed 15 chars (in the background: value written)',
    '[seq 3 | 1920x1080 | fg w1 "Order - Shop" | 12 el | Nms | changes since seq 2]',
    '~ 1.6 edit "Email" ="ann@example.com" @500,232 400x24'));
  // The item's own selection is what the click was for: done in the background.
  assert.equal(await call('click', { query: 'Pears' }), lines(
    'found 1.10 item "Pears" @500,337 in w1',
    'clicked 1.10 @500,337 (in the background: selected)',
    '[seq 4 | 1920x1080 | fg w1 "Order - Shop" | 12 el | Nms | changes since seq 3]',
    '~ 1.10 item "Pears" @500,337 selected'));
  assert.equal(await call('ui_action', { query: 'gift', action: 'toggle' }), lines(
    'found 1.7 checkbox "Gift wrap" @400,270 unchecked in w1',
    '1.7: toggled',
    '[seq 5 | 1920x1080 | fg w1 "Order - Shop" | 12 el | Nms | changes since seq 4]',
    '~ 1.7 checkbox "Gift wrap" @400,270 checked'));
  assert.equal(await call('press', { keys: 'tab' }), lines(
    'pressed tab into w1 "Order - Shop" (mouse/focus taken for a moment: the window is in front: keys go through the real keyboard)',
    '[seq 5 | 1920x1080 | fg w1 "Order - Shop" | 12 el | Nms | no changes]'));
  assert.equal(await call('scroll', { target: '1.8', amount: -3 }), lines(
    'scrolled -3', '[seq 5 | 1920x1080 | fg w1 "Order - Shop" | 12 el | Nms | no changes]'));
  assert.equal(await call('drag', { from_target: '1.9', to_target: '1.11' }), lines(
    'dragged (500, 312) -> (500, 362)', '[seq 5 | 1920x1080 | fg w1 "Order - Shop" | 12 el | Nms | no changes]'));
  assert.equal(await call('move_mouse', { query: 'place order' }), lines(
    'found 1.12 button "Place order" @375,820 in w1', 'mouse @375,820',
    '[seq 5 | 1920x1080 | fg w1 "Order - Shop" | 12 el | Nms | no changes]'));
  assert.equal(await call('activate_window', { window: 'notes' }), lines(
    'activated w2 "notes.txt - Notepad"',
    '[seq 6 | 1920x1080 | fg w2 "notes.txt - Notepad" | 12 el | Nms | changes since seq 5: nothing in the window acted on]'));
  assert.equal(await call('activate_window', { window: 'w1' }), lines(
    'activated w1 "Order - Shop"',
    '[seq 7 | 1920x1080 | fg w1 "Order - Shop" | 12 el | Nms | changes since seq 6: nothing in the window acted on]'));
  assert.equal(await call('click', { query: 'place order' }), lines(
    'found 1.12 button "Place order" @375,820 in w1',
    'clicked 1.12 @375,820 (in the background: pressed)',
    '[seq 8 | 1920x1080 | fg w3 "Order placed" | 14 el | Nms | changes since seq 7]',
    '+ 3.1 text "Thank you for your order" @900,465',
    '+ 3.2 button "Close" @1030,565'));

  // The form as the agent left it, and the dialog the order opened.
  const map = await call('screen');
  assert.match(map, /^\[seq 8 \| 1920x1080 \| fg w3 "Order placed" /);
  for (const line of [' 1.5 edit "Name" ="Ann Lee" @500,192 400x24 focus', ' 1.6 edit "Email" ="ann@example.com" @500,232 400x24',
    ' 1.7 checkbox "Gift wrap" @400,270 checked', '  1.10 item "Pears" @500,337 selected', '  1.9 item "Apples" @500,312',
    'w3 "Order placed" shop.exe 700,400 400x200 FOREGROUND']) assert.ok(map.split('\n').includes(line), line);
});

test('the agent goes through a menu and waits for what it opens', async () => {
  assert.equal(await call('wait', { text: 'thank you', timeout: 2 }), lines(
    'found 1: 3.1 text "Thank you for your order" in w3 "Order placed"',
    '[seq 8 | 1920x1080 | fg w3 "Order placed" | 14 el | Nms | found 1]',
    '3.1 text "Thank you for your order" @900,465'));
  // The order form is behind its dialog: the walk brings it forward, and Help opens its menu.
  assert.equal(await call('menu', { path: 'Help > About Shop…', window: 'Order - Shop' }), lines(
    'menu: Help (1.3) > About Shop... (4.1) (window brought to the front: menus open only there)',
    '[seq 11 | 1920x1080 | fg w5 "About Shop" | 15 el | Nms | changes since seq 9]',
    'in w5 "About Shop":',
    '+ 5.1 text "Shop 2.1" @960,475',
    'in w4 "Help":',
    '+ 4.1 menuitem "&About Shop..." @400,152',
    '+ 4.2 menuitem "Check for updates" @400,177'));
  assert.equal(await call('wait', { text: 'Shop 2.1', timeout: 2 }), lines(
    'found 1: 5.1 text "Shop 2.1" in w5 "About Shop"',
    '[seq 11 | 1920x1080 | fg w5 "About Shop" | 15 el | Nms | found 1]',
    '5.1 text "Shop 2.1" @960,475'));
  assert.equal(await call('wait', { text: 'Shop 3', timeout: 0.4 }), lines(
    'TIMEOUT: «Shop 3» did not appear within 0 s',
    '[seq 11 | 1920x1080 | fg w5 "About Shop" | 15 el | Nms | timeout]'));
  assert.equal(await call('wait', { timeout: 0 }), lines(
    'TIMEOUT: nothing changed within 0 s',
    '[seq 11 | 1920x1080 | fg w5 "About Shop" | 15 el | Nms | timeout]'));
  // The window in front, the About dialog, has no menu.
  assert.equal(await call('menu', { path: 'Tools', wait: 0 }),
    "ERROR Error executing tool menu: ToolError: menu item 'Tools' not found; menu items on screen: none");

  const map = await call('screen');
  assert.match(map, /^\[seq 11 \| 1920x1080 \| fg w5 "About Shop" /);
  for (const line of ['w5 "About Shop" shop.exe 760,420 400x200 FOREGROUND', ' 5.1 text "Shop 2.1" @960,475',
    'w4 "Help" shop.exe 300,130 200x70']) assert.ok(map.split('\n').includes(line), line);
});
