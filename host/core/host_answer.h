#pragma once

#include <optional>
#include <string>

namespace vesk_host {

// What the host did with a press, a request, a tick, a notice or an advance:
// carried it out, or refused it and why. The host's rules are decided once,
// here in the core; a front end only turns the answer into its own form (a
// trace line counted as failed, an HTTP status, a recorded line). The core has
// already traced a refusal by the time it answers.
struct host_answer {
  enum class outcome {
    carriedOut,
    forced,   // refused, and delivered all the same: why says what a panel would have done
    refused,  // the plug-in was not called
    stopped,  // an advance that delivered the ticks it could, and stopped
  };
  enum class reason {
    none,
    notRunning,      // no script object, or it raised an exception
    noPanel,         // no panel named, and none is loaded
    unknownPanel,    // the panel named is not loaded
    unknownControl,  // the panel has no such control
    valueControl,    // a press on a control that is not a button
    disabled,        // a press on a disabled button
    tooManyTicks,    // an advance past the ticks one may deliver
  };

  outcome what = outcome::carriedOut;
  reason why = reason::none;
  std::string text;                  // why, in words: the same in every front end
  std::string panel;                 // a press: the panel it was for
  std::optional<std::string> reply;  // a request: the plug-in's reply

  bool delivered() const { return what == outcome::carriedOut || what == outcome::forced; }
  // A refusal a real panel makes without a word: not a mistake in the input.
  bool panelRefusal() const { return why == reason::valueControl || why == reason::disabled; }
  // The input named something that is not there.
  bool unknownName() const {
    return why == reason::noPanel || why == reason::unknownPanel || why == reason::unknownControl;
  }
};

}  // namespace vesk_host
