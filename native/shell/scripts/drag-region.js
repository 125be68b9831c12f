// Drag regions: a left-button press on an element that itself carries
// data-veltrane-drag-region moves the window; the second press of a double click toggles
// maximisation. Such a press is the shell's: it is stopped before any listener of the page
// sees it. Every other press (on a child element, with another button, a third press in a
// row) reaches the page unchanged.
(function () {
  'use strict';
  var ATTRIBUTE = 'data-veltrane-drag-region';
  var send = function (command) {
    var ipc = window.__veltrane_ipc;
    if (typeof ipc !== 'function') return;
    ipc(JSON.stringify({ cmd: 'plugin:window|' + command, args: {} }));
  };
  // The capture phase on the window comes before every listener the page can add.
  window.addEventListener(
    'mousedown',
    function (event) {
      if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
      var target = event.target;
      if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute(ATTRIBUTE)) return;
      // Keep the press from starting a text selection.
      event.preventDefault();
      event.stopImmediatePropagation();
      send(event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging');
    },
    true,
  );
})();
