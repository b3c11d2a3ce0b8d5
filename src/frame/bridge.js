// The launcher's bridge, run in the page's top frame before any of the page's scripts (see
// web/README.md, "The launcher bridge"). Calls go to the frame's script message handler
// "brenvo", which answers each with the JSON text {"ok": value} or {"err": failure}; events
// come in through deliver(), which the frame calls with the event's name and its payload as
// JSON text. The intrinsics it needs are taken now, before the page can replace them.
(() => {
  "use strict";
  const channel = window.webkit.messageHandlers.brenvo;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const schedule = window.setTimeout.bind(window);
  const listeners = new Map();

  async function call(message) {
    const answer = parse(await post(stringify(message)));
    if ("ok" in answer) return answer.ok;
    throw answer.err;
  }

  function invoke(command, args) {
    if (typeof command !== "string") return Promise.reject(new TypeError("command must be a string"));
    try {
      return call({ kind: "invoke", command, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function listen(event, handler) {
    if (typeof event !== "string") throw new TypeError("event must be a string");
    if (typeof handler !== "function") throw new TypeError("handler must be a function");
    let handlers = listeners.get(event);
    if (handlers === undefined) {
      handlers = new Set();
      listeners.set(event, handlers);
    }
    // Each registration is its own entry, so the same function may listen twice.
    const entry = { handler };
    handlers.add(entry);
    return () => {
      handlers.delete(entry);
    };
  }

  function queryWindow(query) {
    return call({ kind: "window", query });
  }

  function deliver(event, payloadJson) {
    const handlers = listeners.get(event);
    if (handlers === undefined) return;
    const payload = parse(payloadJson);
    for (const entry of [...handlers]) {
      try {
        entry.handler(payload);
      } catch (error) {
        // Reported on its own, so the handlers after it still run.
        schedule(() => {
          throw error;
        });
      }
    }
  }

  defineProperty(window, "__BRENVO__", {
    value: freeze({ invoke, listen, window: queryWindow, deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  freeze(Object.prototype);
})();
