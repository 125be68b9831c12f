// Stand-ins for the engine's Base64 of Uint8Array (`prototype.toBase64` and `fromBase64`),
// for tests under an engine without them (Node 20). They take their options as the engine
// does: a value that is no object, or an alphabet the engine does not know, is refused with
// the engine's TypeError, and `alphabet` and `omitPadding` change the result, so a page
// that passes a wrong option fails here as it would in the web view. The one option they
// do not carry out (a `lastChunkHandling` other than the default "loose") is refused too.
//
// base64StandIns() is self-contained (only atob and btoa), so a browser test can run its
// source beside the engine's own: `(${base64StandIns})()`.
export function base64StandIns() {
  const optionsOf = (options) => {
    if (options === undefined) return {};
    if ((typeof options !== 'object' && typeof options !== 'function') || options === null)
      throw new TypeError('options must be an object');
    return options;
  };
  const alphabetOf = (options) => {
    const alphabet = options.alphabet;
    if (alphabet === undefined) return 'base64';
    if (alphabet !== 'base64' && alphabet !== 'base64url') throw new TypeError(`unknown alphabet: ${String(alphabet)}`);
    return alphabet;
  };

  /** Uint8Array.prototype.toBase64 */
  function toBase64(options) {
    if (!(this instanceof Uint8Array)) throw new TypeError('not a Uint8Array');
    const opts = optionsOf(options);
    const alphabet = alphabetOf(opts);
    const omitPadding = Boolean(opts.omitPadding);
    let binary = '';
    for (let i = 0; i < this.length; i++) binary += String.fromCharCode(this[i]);
    let text = btoa(binary);
    if (alphabet === 'base64url') text = text.replace(/\+/g, '-').replace(/\//g, '_');
    return omitPadding ? text.replace(/=+$/, '') : text;
  }

  /** Uint8Array.fromBase64 */
  function fromBase64(text, options) {
    if (typeof text !== 'string') throw new TypeError('input must be a string');
    const opts = optionsOf(options);
    const alphabet = alphabetOf(opts);
    const last = opts.lastChunkHandling;
    if (last !== undefined && last !== 'loose' && last !== 'strict' && last !== 'stop-before-partial')
      throw new TypeError(`unknown lastChunkHandling: ${String(last)}`);
    if (last !== undefined && last !== 'loose') throw new TypeError(`the stand-in has no lastChunkHandling "${last}"`);
    // atob's forgiving decode reads as the engine's "loose" one: ASCII blanks skipped,
    // padding optional but exact when present, anything else refused.
    if (alphabet === 'base64url' ? /[+/]/.test(text) : /[-_]/.test(text))
      throw new SyntaxError('character outside the alphabet');
    let binary;
    try {
      binary = atob(alphabet === 'base64url' ? text.replace(/-/g, '+').replace(/_/g, '/') : text);
    } catch {
      throw new SyntaxError('malformed Base64');
    }
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  return { toBase64, fromBase64 };
}
