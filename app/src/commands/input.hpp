// The pauses and time limits of the input commands; tests shorten them.
#pragma once

#include <chrono>

namespace morvantel::commands {

struct InputTiming {
  // How long the Android screen-state query may run while it holds the session slot.
  std::chrono::milliseconds screen_state_limit{5'000};
  std::chrono::milliseconds after_wake_key{500};
  // An iPhone whose tunnel sent no frame for this long is taken to be asleep.
  std::chrono::milliseconds ios_idle_threshold{3'000};
  std::chrono::milliseconds after_power_key{900};
};

}  // namespace morvantel::commands
