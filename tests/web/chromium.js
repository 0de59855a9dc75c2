// Headless Chromium for the tests: Debian's, driven by puppeteer-core, with
// nothing of its own reaching for the network. Returns null, and skips the
// test, where there is no Chromium.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const candidates = [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-headless-shell',
                    '/usr/bin/chromium-browser'];

async function launch(t) {
  const executablePath = candidates.find((p) => p && fs.existsSync(p));
  if (!executablePath) {
    t.skip('no Chromium on this machine');
    return null;
  }
  const puppeteer = require('puppeteer-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'img_convert_chromium.'));
  const browser = await puppeteer.launch({
    executablePath,
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  // The profile goes once the browser has ended; it may still be writing
  // into it as it disconnects.
  const child = browser.process();
  const removeProfile = () =>
    fs.rmSync(profile, {recursive: true, force: true, maxRetries: 10, retryDelay: 100});
  if (child && child.exitCode === null) child.once('exit', removeProfile);
  else browser.once('disconnected', removeProfile);
  return browser;
}

module.exports = {launch};
