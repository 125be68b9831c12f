// The command channel's entry point for the page-side library under WebView2:
//   window.__veltrane_ipc(message: string) -> Promise<string>
// Only in the top document. Each call travels as one string message of the web view,
// carrying the window's channel key, which the backend puts in place of the placeholder
// below; the reply comes back as a string message with the call's number.
// Everything the entry needs is taken before any page script runs, so a page that later
// replaces globals (JSON, the web view's object, prototypes, Promise) never sees the key.
(function (key) {
  'use strict';
  if (window !== window.top) return;
  if (Object.prototype.hasOwnProperty.call(window, '__veltrane_ipc')) return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== 'function') return;
  var call = Function.prototype.call;
  var bind = call.bind(Function.prototype.bind);
  var post = bind(webview.postMessage, webview);
  var listen = bind(webview.addEventListener, webview);
  var indexOf = bind(call, String.prototype.indexOf);
  var slice = bind(call, String.prototype.slice);
  var stringify = JSON.stringify;
  var NativePromise = Promise;
  var hasOwn = bind(call, Object.prototype.hasOwnProperty);
  var pending = Object.create(null);
  var next = 0;

  var failure = function (error) {
    return stringify({ ok: false, error: 'command channel failed: ' + String(error) });
  };

  // "<id> <reply>"
  listen('message', function (event) {
    var data = event.data;
    if (typeof data !== 'string') return;
    var space = indexOf(data, ' ');
    if (space < 1) return;
    var id = slice(data, 0, space);
    if (!hasOwn(pending, id)) return;
    var settle = pending[id];
    delete pending[id];
    settle(slice(data, space + 1));
  });

  // "<key> <id> <message>", or "<key> <id>" for a message that is not a string, which the
  // native side answers as malformed. Plain text: an object would be serialised by way of
  // whatever toJSON the page put on Object.prototype, with the key in hand.
  var entry = function (message) {
    var id = '' + ++next;
    return new NativePromise(function (resolve) {
      pending[id] = resolve;
      try {
        post(typeof message === 'string' ? key + ' ' + id + ' ' + message : key + ' ' + id);
      } catch (error) {
        delete pending[id];
        resolve(failure(error));
      }
    });
  };
  Object.defineProperty(window, '__veltrane_ipc', {
    value: entry,
    writable: false,
    enumerable: false,
    configurable: false,
  });
})('@CHANNEL_KEY@');
