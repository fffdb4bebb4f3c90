#pragma once

#include <functional>

namespace vesk_host {

// Runs work on a thread that lives as long as the process (started on first
// use, with every signal blocked) and waits for it to finish. On the main
// thread, work runs right here: that one lives as long as the process too.
void onLastingThread(const std::function<void()>& work);

}  // namespace vesk_host
