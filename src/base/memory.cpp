/*
 * Finds the tightest known memory limit by passing each source through one minimum, and formats
 * byte counts for reading.
 */
#include "base/memory.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace kw {

std::uint64_t machinememory() {
  std::uint64_t limit = 0;
  // A limit of 0 means none known yet, so the first positive value is taken and later ones can
  // only lower it.
  auto lower = [&limit](std::uint64_t v) {
    if (v > 0 && (limit == 0 || v < limit)) limit = v;
  };
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pagesize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pagesize > 0)
    lower(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pagesize));
  // A container's limit ("max" when there is none).
  std::ifstream cgroup("/sys/fs/cgroup/memory.max");
  std::uint64_t v = 0;
  // The word "max" fails to parse as a number, as does an unopened file, so either leaves the
  // limit unchanged.
  if (cgroup >> v) lower(v);
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
    lower(static_cast<std::uint64_t>(as.rlim_cur));
  return limit;
}

std::string memorytext(std::uint64_t bytes) {
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes) / 1024.0;
  int u = 0;
  // Stops at the last unit: 1610612736 bytes go 1572864 KB, 1536 MB, 1.5 GB, while huge sizes stay
  // in TB.
  while (v >= 1024.0 && u < 3) {
    v /= 1024.0;
    u++;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", v, units[u]);
  return text;
}

}  // namespace kw
