// Helpers of the tests that drive the real executable from outside.
import { execFile } from 'node:child_process';

// Runs a program to its end and gives its standard output; with allowFail, a failing run
// gives its output too.
export function run(cmd, args, { allowFail = false } = {}) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { encoding: 'utf8', timeout: 60_000 }, (error, stdout, stderr) => {
      if (error && !allowFail) reject(new Error(`${cmd} ${args.join(' ')}: ${stderr || error.message}`));
      else resolve(stdout);
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until check() gives a truthy value; fails naming `what` at the deadline. The
// deadline only guards against a hang: a loaded machine may take many times the usual.
export async function until(what, check, { timeout = 90_000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${last ? `: ${last.message}` : ''}`);
    }
    await sleep(interval);
  }
}

// Every request but loopback goes to a proxy on a closed loopback port, so the page's
// version check at its built-in (remote) service root fails at once and nothing leaves the
// machine, not even a name look-up.
const NOWHERE = 'http://127.0.0.1:9';
export const OFFLINE_ENV = {
  http_proxy: NOWHERE,
  https_proxy: NOWHERE,
  HTTP_PROXY: NOWHERE,
  HTTPS_PROXY: NOWHERE,
  no_proxy: '127.0.0.1,localhost',
  NO_PROXY: '127.0.0.1,localhost',
};
