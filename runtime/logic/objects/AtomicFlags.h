// The bits of a flag word that several threads read and change at once (the
// project objects' run states and options): each change is one atomic step.
#pragma once

#include <atomic>
#include <type_traits>

template <class T>
bool HasFlagBit(const std::atomic<T>& flags, std::type_identity_t<T> bit) {
    return (flags.load() & bit) != 0;
}

template <class T>
void SetFlagBit(std::atomic<T>& flags, std::type_identity_t<T> bit, bool on) {
    if (on)
        flags.fetch_or(bit);
    else
        flags.fetch_and(T(~bit));
}
