// Runs first in the top frame of a window, before the entry point script. The GTK
// backend puts the window's channel key in place of the placeholder below. Every message
// of this document's handler then travels as {key, message}. The message handler is
// reachable from every frame, but a frame has a handler object of its own, without the
// key, and only documents of the top document's origin can reach the entry point, so a
// message without the key comes from some other document and is refused.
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
