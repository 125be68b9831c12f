// The settings file of the save benchmarks: about `bytes` bytes of members the defaults
// lack, half at the top and half inside ui, each a group of texts with quotes and Chinese,
// numbers, a flag, a null and a short list. Self-contained, so that a browser benchmark
// can run its source in the page.

/** @param {number} bytes */
export function settingsFile(bytes) {
  /** @param {number} i */
  const member = (i) =>
    `"note-${String(i).padStart(6, '0')}":{"title":"第${i}课 \\"复习\\"","at":[8,${i % 60}],` +
    `"room":${(i % 400) / 8},"done":${i % 3 === 0},"tags":null}`;
  const count = 2 * Math.round(bytes / 2 / new TextEncoder().encode(member(100_000)).length);
  /** @param {number} from */
  const members = (from) => Array.from({ length: count / 2 }, (_, i) => member(from + i)).join(',');
  return `{"ui":{"fontSize":"30",${members(0)}},"api":{"baseurl":"http://svc.test","classid":"c1"},${members(count)}}`;
}
