// With share_overlays on, screen captures see the program's own overlays (the pill, the highlight
// frames): the screenshots the agent asks for show them, while what the program reads for the map
// and read_text leaves them out, their words and their frames alike.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startServer, connectClient, callText, tempRoot } from './support.mjs';

const windir = path.join(path.dirname(path.dirname(process.env.TALVORO_BIN)), 'fixtures');

// The colours of the JPEG at the points, decoded by Debian's Python imaging library.
function colours(root, bytes, points) {
  const file = path.join(root, 'shot.jpg');
  fs.writeFileSync(file, bytes);
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import json, sys
from PIL import Image
px = Image.open(sys.argv[1]).convert("RGB")
print(json.dumps([px.getpixel(tuple(p)) for p in json.loads(sys.argv[2])]))
`, file, JSON.stringify(points)]).toString());
}

test('the program reads the screen without its own overlays, and shows them in screenshots', async () => {
  const root = tempRoot();
  fs.mkdirSync(path.join(root, 'Talvoro'));
  fs.writeFileSync(path.join(root, 'Talvoro', 'settings.json'), JSON.stringify({ share_overlays: true }));
  const scene = path.join(root, 'scene.json');
  fs.writeFileSync(scene, JSON.stringify({
    screen: { width: 1280, height: 800, dpi: 96 }, foreground: 'notes', cursor: [1000, 700],
    windows: [{
      id: 'notes', title: 'Notes', class: 'NotesWindow', pid: 40, exe: 'C:\\Apps\\notes.exe',
      rect: [100, 100, 900, 600], fill: '#FFFFFF',
      paint: [{ rect: [30, 70, 560, 100], text: 'Quarterly report is ready', size: 22 },
        { rect: [30, 200, 560, 230], text: 'Meeting at 10:30', size: 22 }],
      elements: [{ type: 'button', name: 'Close', rect: [820, 120, 880, 150], invoke: true }],
    }],
  }));
  const server = await startServer({ root, env: { WINDIR: windir, TALVORO_SIM_SCENE: scene, TALVORO_LANG: 'en' } });
  const client = await connectClient(server.url, server.key, 'e2e-overlays');
  try {
    const call = (name, args) => callText(client, name, args);
    // The window's tree is sparse: two scans see its button, later ones (for 10 s) leave the tree
    // out and keep what the pixels found. The map is compared without the tree's elements, so how
    // many scans the autoscan ran in between does not matter.
    const map = async () => (await call('screen', { ocr: true })).split('\n').slice(1)
      .filter((line) => !/^ \d+\.\d+ /.test(line));
    await call('screen', { ocr: true });
    const before = await map();
    assert.ok(before.some((line) => / \d+\.v\d+ button "Close"/.test(line)), before.join('\n'));
    // A frame around the meeting line, with a label above it; the pill shows at the bottom.
    assert.match(await call('highlight', { region: '120,250,500,330', label: 'Press the green button now', move_mouse: false, timeout: 60 }),
      /^highlighted 1 area at @310,290/);
    // The capture takes the frames in with its next pass.
    const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 50);
    let ring, label, pill;
    for (let tries = 0; tries < 50; ++tries) {
      const shot = await client.callTool({ name: 'screenshot', arguments: {} });
      [ring, label, pill] = colours(root, Buffer.from(shot.content[0].data, 'base64'), [[117, 290], [121, 226], [480, 750]]);
      // The frames pulse: wait for a pass near full strength, with the label's fill beside its text.
      if (near(ring, [245, 130, 30]) && near(label, [245, 130, 30])) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(near(ring, [245, 130, 30]), `the frame in the screenshot: ${ring}`);
    assert.ok(near(label, [245, 130, 30]), `the label in the screenshot: ${label}`);
    // The pill is dark, the desktop behind it a lighter blue.
    assert.ok(pill.every((v) => v < 90), `the pill in the screenshot: ${pill}`);

    // The map is what it was, read_text reads the window's lines (the one under the frame's tint
    // too) and nothing of the label, and the pill's place holds no text.
    assert.deepEqual(await map(), before);
    assert.equal(await call('read_text'), [
      '[ocr en-US 3 lines in (100, 100, 900, 600)]', '"Close" @849,134', '"Quarterly report is ready" @249,184',
      '"Meeting at 10:30" @212,314'].join('\n'));
    assert.equal(await call('read_text', { region: '400,700,880,800' }), '[ocr en-US 0 lines in (400, 700, 880, 800)]');
  } finally {
    await client.close();
    await server.stop();
  }
});

// A highlight's label just under a line: its glow reaches the line, whose reading and id stay what
// they were before the highlight came, at 100 % and 200 %.
for (const k of [1, 2]) {
  test(`at ${k * 100} %, a line a highlight's label touches keeps its reading and id`, async () => {
    const r = (a) => a.map((v) => v * k);
    const root = tempRoot();
    fs.mkdirSync(path.join(root, 'Talvoro'));
    fs.writeFileSync(path.join(root, 'Talvoro', 'settings.json'), JSON.stringify({ share_overlays: true }));
    const scene = path.join(root, 'scene.json');
    fs.writeFileSync(scene, JSON.stringify({
      screen: { width: 1280 * k, height: 800 * k, dpi: 96 * k }, foreground: 'notes', cursor: r([1000, 700]),
      windows: [{
        id: 'notes', title: 'Notes', class: 'NotesWindow', pid: 40, exe: 'C:\\Apps\\notes.exe',
        rect: r([100, 100, 900, 600]), fill: '#FFFFFF', font_size: 16 * k,
        paint: [{ rect: r([30, 60, 560, 84]), text: 'Quarterly report is ready', size: 18 * k },
          { rect: r([30, 126, 560, 150]), text: 'Meeting at 10:30', size: 18 * k }],
        elements: [{ type: 'button', name: 'Save', rect: r([700, 420, 780, 450]), invoke: true },
          { type: 'button', name: 'Close', rect: r([800, 420, 880, 450]), invoke: true }],
      }],
    }));
    const server = await startServer({ root, env: { WINDIR: windir, TALVORO_SIM_SCENE: scene, TALVORO_LANG: 'en' } });
    const client = await connectClient(server.url, server.key, 'e2e-overlays-glow');
    try {
      const call = (name, args) => callText(client, name, args);
      const line = (map) => map.match(/ (1\.t\d+) ocr "Quarterly report is ready" @/)?.[1];
      const before = await call('screen', { ocr: true });
      assert.ok(line(before), before);
      assert.match(await call('highlight', { region: r([120, 215, 500, 260]).join(','), label: 'Press the green button now', move_mouse: false, timeout: 60 }),
        /^highlighted 1 area/);
      // Until the capture has taken the highlight in, and a scan has read the window with it.
      let after = '';
      for (let tries = 0; tries < 50; ++tries) {
        const shot = await client.callTool({ name: 'screenshot', arguments: { region: r([120, 170, 500, 260]).join(',') } });
        const [label] = colours(root, Buffer.from(shot.content[0].data, 'base64'), [[10 * k, 15 * k]]);
        if (label.every((v, i) => Math.abs(v - [245, 130, 30][i]) <= 60)) break;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      after = await call('screen', { ocr: true });
      assert.equal(line(after), line(before), after);
    } finally {
      await client.close();
      await server.stop();
    }
  });
}
