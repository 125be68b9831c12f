// Link interception of the URL-opening plugin: a click that would open a link to
// another origin in a new window (target "_blank", or Ctrl/Shift held) goes to the
// system's default handler instead of the web view.
(function () {
  'use strict';
  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  var linkOf = function (event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A') return node;
    }
    return null;
  };

  var attribute = function (link, name) {
    var value = link[name];
    // SVG links reflect their attributes as animated strings.
    if (value && typeof value === 'object' && 'baseVal' in value) value = value.baseVal;
    if (typeof value === 'string') return value;
    return link.getAttribute ? link.getAttribute(name) || '' : '';
  };

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = linkOf(event);
    if (!link) return;
    var href = attribute(link, 'href');
    if (!href) return;
    if (!(attribute(link, 'target') === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var url;
    try {
      url = new URL(href, document.baseURI);
    } catch (error) {
      return;
    }
    if (url.origin === window.location.origin || SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var ipc = window.__veltrane_ipc;
    if (typeof ipc === 'function') {
      ipc(JSON.stringify({ cmd: 'plugin:opener|open_url', args: { url: url.href } }));
    }
  });
})();
