#pragma once
// The system timer's resolution. Windows ends timed waits on its timer tick, 15.6 ms unless some
// process asks for finer ticks, so a pace of 60 passes a second would run at about 32.

namespace talvoro::os {

// Fine (1 ms) timer ticks for as long as an owner lives; nothing on systems that always have them.
class FineTimerResolution {
 public:
  FineTimerResolution();
  ~FineTimerResolution();
  FineTimerResolution(const FineTimerResolution&) = delete;
  FineTimerResolution& operator=(const FineTimerResolution&) = delete;

 private:
  bool raised_ = false;
};

}  // namespace talvoro::os
