// Bounded waits. Every wait in a test ends by a deadline, and its failure says what it waited for and what it saw.
//
//   await until(() => probe(), 'the map to be shown', 20000);         // polls until probe() gives a truthy value
//   await until(probe, async () => `the title (saw ${await title()})`);  // what: a text, or a function giving one
//   await bounded(promise, 'WebKitWebDriver to answer', 10000, () => log());  // a promise with a deadline
//   const { code, signal } = await exitOf(child, 20000);             // signal 'timeout' when it did not end

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const describe = async (what) => (typeof what === 'function' ? await what() : what);

export async function until(probe, what = 'condition', timeoutMs = 15000, everyMs = 50) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${await describe(what)}`);
    await sleep(everyMs);
  }
}

// seen: an optional function whose text is added to the failure (a log, the last state read).
export async function bounded(promise, what, timeoutMs, seen = null) {
  let timer;
  const deadline = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}`)), timeoutMs);
  });
  try {
    return await Promise.race([promise, deadline]);
  } catch (error) {
    if (seen) error.message += `\n--- seen ---\n${await seen()}`;
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

// How a child process ended: { code, signal }, or { code: null, signal: 'timeout' } if it ran past the limit.
export function exitOf(child, timeoutMs) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => {
    // Unref'd: a process that has ended must not keep the test waiting out the limit.
    const timer = setTimeout(() => resolve({ code: null, signal: 'timeout' }), timeoutMs);
    timer.unref();
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal });
    });
  });
}
