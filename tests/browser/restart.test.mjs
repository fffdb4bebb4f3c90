// A plug-in that fails while the page is open: the page says what failed and
// where, and its Restart button brings the panel back, afresh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, api, vesk } from './serve_process.mjs';
import { openBrowser, shot } from './browser.mjs';

let browser;
before(async () => { browser = await openBrowser(); });
after(async () => { await browser?.close(); });

// Test modules built beside Quenlor that fail on a callback kind; they show
// Quenlor's panel file and, on a press, only read the pressed control.
const failing = (behaviour) => ({
  module: path.join(path.dirname(vesk.module),
    'test_module_' + behaviour + path.extname(vesk.module)),
  panels: vesk.panels,
});

const button = (page, id) => page.locator(`button.control[data-id="${id}"]`);
const traceLines = (page) => page.locator('#trace span').allTextContents();

const failures = [
  { behaviour: 'throws_on_kind7', kind: 7, title: 'The plug-in raised an exception',
    cause: 'raised an exception: kind 7 is not for me' },
  { behaviour: 'crashes_on_kind6', kind: 6, title: 'The plug-in crashed',
    cause: /^crashed with signal 11/ },
];

for (const f of failures) {
  test(`${f.behaviour}: the page shows the call and cause, and Restart brings the panel back`,
    async () => {
      const server = await startServer([], failing(f.behaviour));
      let code;
      try {
        const page = await browser.context.newPage();
        const problems = [];
        page.on('pageerror', (e) => problems.push(String(e)));
        await page.goto(server.url);
        await page.locator('#link.live').waitFor();
        assert.equal(await page.locator('#fault').isHidden(), true);
        assert.equal(await button(page, 'CCU_4').isEnabled(), true);

        const failed = await api(server, '/api/notify', { kind: f.kind });
        assert.equal(failed.status, 503);
        await page.locator('#fault').waitFor();
        assert.equal(await page.locator('#fault-title').textContent(), f.title);
        assert.equal(await page.locator('#fault-call').textContent(),
          `callback kind ${f.kind} with null`);
        if (f.cause instanceof RegExp)
          assert.match(await page.locator('#fault-cause').textContent(), f.cause);
        else
          assert.equal(await page.locator('#fault-cause').textContent(), f.cause);
        // Nothing on the panel can be pressed while the plug-in is down.
        await page.locator('button[data-id="CCU_4"]:disabled').waitFor();
        assert.match(await page.locator('#restart').getAttribute('class'), /urgent/);
        await shot(page, `21-${f.behaviour}-failed`);

        await page.locator('#restart').click();
        await page.locator('#fault').waitFor({ state: 'hidden' });
        await page.locator('button[data-id="CCU_4"]:enabled').click();
        await page.locator('#trace span', { hasText: '> press CCU_4 on 1' }).waitFor();
        const lines = await traceLines(page);
        const restarted = lines.findIndex((l) => l.startsWith('restart: the plug-in is down'));
        assert.ok(restarted >= 0, lines.join(''));
        assert.ok(lines.findIndex((l) => l.startsWith('> press CCU_4 on 1')) > restarted);
        assert.equal(await page.locator('#error').isHidden(), true);
        await shot(page, `22-${f.behaviour}-restarted`);
        assert.deepEqual(problems, []);
        await page.close();
      } finally {
        code = await server.stop();
      }
      assert.equal(code, 3, 'the plug-in failed while served:\n' + server.output());
    });
}

test('the header tells the truth: down after a crash, live after Restart, no stale notice',
  async (t) => {
    const server = await startServer([], failing('crashes_on_kind6'));
    if (/the module runs in process/.test(server.output())) {
      await server.stop();
      t.skip('a crash in process ends the server: this build has no plug-in runner');
      return;
    }
    try {
      const page = await browser.context.newPage();
      await page.goto(server.url);
      await page.locator('#link.live').waitFor();
      assert.equal(await page.locator('#link').textContent(), 'live');

      assert.equal((await api(server, '/api/notify', { kind: 6 })).status, 503);
      await page.locator('#link.down').waitFor();
      assert.equal(await page.locator('#link').textContent(), 'down');
      // What the page sends while the plug-in is down is refused, and says why.
      await page.locator('#request-text').fill('myParam');
      await page.locator('#request-form button').click();
      await page.locator('#notice', { hasText: 'the plug-in is down' }).waitFor();
      // The copy serve runs is its own business: the fault names the module given.
      assert.doesNotMatch(await page.locator('#fault-cause').textContent(), /\d-test_module_/);
      await shot(page, '23-down-with-notice');

      await page.locator('#restart').click();
      await page.locator('#link.live').waitFor();
      // Gone with what it reported, not seconds later.
      await page.locator('#notice').waitFor({ state: 'hidden', timeout: 1000 });
      await page.locator('button[data-id="CCU_4"]:enabled').click();
      await page.locator('#trace span', { hasText: '> press CCU_4 on 1' }).waitFor();
      assert.equal(await page.locator('#notice').isHidden(), true);
      await shot(page, '24-live-after-restart');
      await page.close();
    } finally {
      await server.stop();
    }
  });

test('a long trace line wraps and can be read whole', async () => {
  const server = await startServer();
  try {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 900, height: 800 });
    await page.goto(server.url);
    await page.locator('#link.live').waitFor();
    const text = 'long=' + 'x'.repeat(60) + '/' + 'y'.repeat(300) + '-end';
    assert.equal((await api(server, '/api/request', { text })).status, 200);
    const line = page.locator('#trace span', { hasText: '-end' }).first();
    await line.waitFor();
    assert.ok((await line.textContent()).includes(text));
    const fits = await page.locator('#trace').evaluate((pre) => ({
      scroll: pre.scrollWidth, client: pre.clientWidth,
    }));
    assert.ok(fits.scroll <= fits.client, `the pane scrolls sideways: ${JSON.stringify(fits)}`);
    const box = await line.boundingBox();
    const pane = await page.locator('#trace').boundingBox();
    assert.ok(box.x + box.width <= pane.x + pane.width + 1, 'the line ends inside the pane');
    await shot(page, '25-long-trace-line');
    await page.close();
  } finally {
    await server.stop();
  }
});
