#pragma once

#include <cstdint>

namespace tormil {

// The linear congruential generator that draws initial weights and chooses
// training samples. Callers own it and pass it to what draws from it.
class RandomGenerator {
  public:
    // Sets the 32-bit state to v.
    void seed(std::uint32_t v) { state_ = v; }
    // Advances the state to state * 214013 + 2531011 (mod 2^32) and returns
    // bits 16 to 30 of the new state: a value from 0 to 32767.
    std::int32_t next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<std::int32_t>((state_ >> 16) & 0x7FFFu);
    }

  private:
    std::uint32_t state_ = 1;
};

}  // namespace tormil
