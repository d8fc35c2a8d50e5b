#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace quelvo {

// Hands the newest value from one writer thread to one reader thread without
// a lock and without waking the reader: the writer publishes whenever it has
// something new, the reader looks whenever it likes and gets the newest value
// published by then, whole. Values published between two looks are skipped.
//
// Three slots: the writer fills one, the reader reads one, and the third
// holds the newest published value. Publishing and taking swap a slot with
// that third one in one atomic exchange, so no slot is ever touched by both
// threads at once.
template <class T>
class Latest {
public:
    // `initial` is what the reader gets until the first publish().
    explicit Latest(const T& initial = T{}) { slots_.fill(initial); }

    Latest(const Latest&) = delete;
    Latest& operator=(const Latest&) = delete;

    // Writer thread only.
    void publish(const T& value) {
        slots_[writing_] = value;
        writing_ = middle_.exchange(writing_ | FRESH, std::memory_order_acq_rel) & INDEX;
    }

    // Reader thread only: the newest value published, or the one returned
    // last time when nothing was published since. Valid until the next call.
    const T& newest() {
        if (middle_.load(std::memory_order_relaxed) & FRESH)
            reading_ = middle_.exchange(reading_, std::memory_order_acq_rel) & INDEX;
        return slots_[reading_];
    }

private:
    static constexpr std::uint8_t INDEX = 0x3;
    static constexpr std::uint8_t FRESH = 0x4;

    std::array<T, 3> slots_;
    std::uint8_t writing_ = 0;             // the writer's slot
    std::atomic<std::uint8_t> middle_{1};  // the third slot, FRESH once published into
    std::uint8_t reading_ = 2;             // the reader's slot
};

}  // namespace quelvo
