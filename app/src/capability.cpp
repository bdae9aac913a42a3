/*
 * Builds the single capability for the window labeled "main". It covers local content only, the
 * listed default plugin permissions, and the window always-on-top, size and drag calls.
 */
#include "capability.hpp"

namespace morvantel {

platform::shell::acl::Capability main_capability() {
  return {
      .identifier = "main-window",
      .windows = {"main"},
      .webviews = {},
      .content = platform::shell::acl::Content::local,
      .permissions = {"core:default", "dialog:default", "opener:default", "process:default",
                      "updater:default", "core:window:allow-set-always-on-top",
                      "core:window:allow-set-size", "core:window:allow-set-min-size",
                      "core:window:allow-start-dragging", "core:window:allow-start-resize-dragging"},
  };
}

}  // namespace morvantel
