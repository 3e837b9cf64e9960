// Time since a start, on the monotonic clock: the stage timings of -d and the progress lines of
// the tool commands.
#pragma once

#include <chrono>

namespace marrow {

class Stopwatch {
  public:
    using Clock = std::chrono::steady_clock;

    Stopwatch() : start_(Clock::now()) {}
    void restart() { start_ = Clock::now(); }
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    double milliseconds() const {
        return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    }

  private:
    Clock::time_point start_;
};

} // namespace marrow
