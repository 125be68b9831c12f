// How long a test waits for an event of the page (a focus, the end of a transition, a
// popup) before it gives up. Generous, since it only bounds a wait for something that is
// bound to come, and a loaded machine may take seconds; it stays below the test timeout
// that vite.config.ts sets.
export const UNTIL = { timeout: 10_000 };
