// The memory this process may use, and a readable size.
#pragma once

#include <cstdint>
#include <string>

namespace kw {

// The smallest of the machine's physical memory, the control group's
// memory limit and the process's address-space limit (0 when none is known).
std::uint64_t machinememory();

// A byte count as "%.1f KB", "MB" or "GB" (powers of 1024).
std::string memorytext(std::uint64_t bytes);

}  // namespace kw
