// The script host's interrupts by name: HOST_NAME is the (group, function)
// pair of a row of frontend/host_interrupt_list.h, as HostInterruptKey
// packs it, so a handler switches once on the pair.
#pragma once

#include <cstdint>

constexpr uint32_t HostInterruptKey(uint16_t group, uint16_t function) {
  return static_cast<uint32_t>(group) << 16 | function;
}

enum HostInterrupt : uint32_t {
#define HOST_INTERRUPT(name, instruction, group, function) HOST_##name = HostInterruptKey(group, function),
#include "frontend/host_interrupt_list.h"
#undef HOST_INTERRUPT
};
