// The command channel's entry point for the page-side library:
//   window.__veltrane_ipc(message: string) -> Promise<string>
// The native side answers every message with a JSON reply text; a failure of the post
// itself is turned into an error reply, so the promise of a message always resolves. Only
// a message that is not a string rejects: WebKit would never answer a function, and a
// Symbol, a Proxy or an object's getters must not run here. `typeof` reads none of them.
//
// First, the key: the shell puts the window's channel key in place of the placeholder
// below, and every message of this document's handler then travels as {key, message}.
// The message handler is reachable from every frame, but a frame has a handler object of
// its own, without the key, and only documents of the top document's origin can reach the
// entry point, so a message without the key comes from some other document and is refused.
(function (key) {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.veltrane;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  Object.defineProperty(handler, 'postMessage', {
    value: function (message) {
      return post({ key: key, message: message });
    },
    writable: false,
    enumerable: false,
    configurable: false,
  });
})('@CHANNEL_KEY@');

(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__veltrane_ipc')) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.veltrane;
  if (!handler) return;
  // Keep our own reference: the page cannot swap the handler out from under the entry.
  var post = handler.postMessage.bind(handler);
  var failure = function (error) {
    return JSON.stringify({ ok: false, error: 'command channel failed: ' + String(error) });
  };
  var entry = function (message) {
    if (typeof message !== 'string') {
      var kind = message === null ? 'null' : typeof message;
      return Promise.reject(new TypeError('__veltrane_ipc takes the message as a string, not ' + kind));
    }
    try {
      return Promise.resolve(post(message)).then(function (reply) {
        return typeof reply === 'string' ? reply : failure('reply is not text');
      }, failure);
    } catch (error) {
      return Promise.resolve(failure(error));
    }
  };
  Object.defineProperty(window, '__veltrane_ipc', {
    value: entry,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
