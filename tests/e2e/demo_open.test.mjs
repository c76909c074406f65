// `open` on the demo desktop, as `scripts/run` serves it: its stand-in Windows knows the programs
// of its windows by their App Paths entries and Start-menu shortcuts, over MCP from the SDK client.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { callText, connectClient, startServer } from './support.mjs';

test('open finds the demo desktop programs by name', async () => {
  const server = await startServer();
  const client = await connectClient(server.url, server.key, 'e2e-demo-open');
  try {
    const cases = [
      // App Paths: a new Notepad window.
      [{ target: 'notepad' }, /^opened app '[^']*notepad\.exe' -> window w\d+ "Untitled - Notepad"\n/],
      // The browser by its Start-menu name and by its program name.
      [{ target: 'Google Chrome' }, /^opened app 'Google Chrome' -> window w\d+ "New Tab - Google Chrome"\n/],
      [{ target: 'chrome' }, /^opened app '[^']*chrome\.exe' -> window w\d+ "New Tab - Google Chrome"\n/],
      // Programs that hand a start to their running copy: its window comes forward.
      [{ target: 'sticky notes' }, /^opened app 'Sticky Notes' -> window w\d+ "Sticky Notes"\n/],
      [{ target: 'sketchpad' }, /^opened app '[^']*sketchpad\.exe' -> window w\d+ "Sketch Pad"\n/],
    ];
    for (const [args, answer] of cases) {
      const text = await callText(client, 'open', { ...args, wait: 3 });
      assert.match(text, answer, `${args.target}: ${text}`);
    }
    assert.match(await callText(client, 'open', { target: 'no such program' }),
      /^ERROR Error executing tool open: LookupError: no app, file or folder named 'no such program'/);
    // One window of each: the running copies took their starts.
    const windows = await callText(client, 'windows');
    for (const title of ['Untitled - Notepad', 'Sticky Notes', 'Sketch Pad'])
      assert.equal(windows.split('\n').filter((l) => l.includes(`"${title}"`)).length, 1, windows);
  } finally {
    await client.close();
    await server.stop();
  }
});
