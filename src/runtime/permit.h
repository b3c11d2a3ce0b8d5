#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace runtime {

// A semaphore of one permit that is only ever taken with a try: a second taker is refused at
// once instead of queuing ("one install at a time").
class Permit {
 public:
  // The taken permit; it returns when destroyed (or moved from).
  class Held {
   public:
    Held(Held&& other) noexcept : taken_(std::move(other.taken_)) {}
    Held& operator=(Held&& other) noexcept {
      if (this != &other) {
        release();
        taken_ = std::move(other.taken_);
      }
      return *this;
    }
    ~Held() { release(); }

   private:
    friend class Permit;
    explicit Held(std::shared_ptr<std::atomic<bool>> taken) : taken_(std::move(taken)) {}
    void release() {
      if (taken_) std::exchange(taken_, nullptr)->store(false, std::memory_order_release);
    }
    std::shared_ptr<std::atomic<bool>> taken_;
  };

  Permit() : taken_(std::make_shared<std::atomic<bool>>(false)) {}
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;

  // The permit when it is free; none while someone holds it.
  std::optional<Held> try_take() {
    if (taken_->exchange(true, std::memory_order_acquire)) return std::nullopt;
    return Held(taken_);
  }

 private:
  std::shared_ptr<std::atomic<bool>> taken_;
};

}  // namespace runtime
