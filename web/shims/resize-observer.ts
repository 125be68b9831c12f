// The polyfill exports the browser's own ResizeObserver wherever there is one, as in every
// web view the page runs in; only that branch is kept.
export default globalThis.ResizeObserver;
