#pragma once
// A sleep that ends close to its time. RealClock's sleeps go through it.

#include <chrono>

namespace talvoro::os {

// Windows: a high-resolution waitable timer where the system has them (a plain sleep, which ends
// on the 15.6 ms timer tick, elsewhere).
void sleep_precisely(std::chrono::nanoseconds d);

}  // namespace talvoro::os
