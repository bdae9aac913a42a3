/*
 * Supplies a page script that lets marked parts of a local page act as a window title bar. It runs
 * once per document, guarded by a window flag. A left press inside an element under a
 * data-drag-region marker asks the native side to start a window move, and a left double click
 * there asks it to toggle maximize. Presses on form controls, links, labels, editable or
 * data-no-drag elements inside the region are ignored. Presses with event.detail above 1 (the
 * second click of a double click) do not start a move. Commands go through the page's IPC object
 * when it has invoke, and otherwise are posted as JSON to the webkit ipc message handler.
 */
#include "platform/shell/gtk_backend.hpp"

namespace platform::shell {
namespace {

// The engine ignores app-region styles, so the page asks the native side to start the move.
constexpr std::string_view script = R"js((() => {
  if (window.__MORVANTEL_DRAG__) return;
  window.__MORVANTEL_DRAG__ = true;
  let serial = 0;
  const call = (cmd) => {
    const ipc = window.__MORVANTEL_IPC__;
    if (ipc && typeof ipc.invoke === 'function') {
      Promise.resolve(ipc.invoke(cmd, {})).catch(() => {});
      return;
    }
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
    if (handler) handler.postMessage(JSON.stringify({ cmd, callback: 2 ** 52 + 2 ** 51 + serial++, args: {} }));
  };
  const controls = 'button, input, select, textarea, a[href], label, [contenteditable], [role="button"], [data-no-drag]';
  const region = (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const marked = target && target.closest('[data-drag-region]');
    if (!marked) return null;
    const control = target.closest(controls);
    return control && marked.contains(control) ? null : marked;
  };
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.detail > 1 || !region(event)) return;
    event.preventDefault();
    call('plugin:window|start_dragging');
  });
  document.addEventListener('dblclick', (event) => {
    if (event.button !== 0 || !region(event)) return;
    call('plugin:window|internal_toggle_maximize');
  });
})();
)js";

}  // namespace

// The view refers to a constant with static storage, so callers may keep it for the life of the
// program.
std::string_view drag_region_script() { return script; }

}  // namespace platform::shell
