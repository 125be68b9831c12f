// Drag regions: a left-button press on an element that itself carries
// data-veltrane-drag-region moves the window; a double click toggles maximisation.
// Presses on child elements of such an element do nothing.
(function () {
  'use strict';
  var ATTRIBUTE = 'data-veltrane-drag-region';
  var send = function (command) {
    var ipc = window.__veltrane_ipc;
    if (typeof ipc !== 'function') return;
    ipc(JSON.stringify({ cmd: 'plugin:window|' + command, args: {} }));
  };
  window.addEventListener('mousedown', function (event) {
    if (event.button !== 0) return;
    var target = event.target;
    if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute(ATTRIBUTE)) return;
    // Keep the press from starting a text selection.
    event.preventDefault();
    send(event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging');
  });
})();
