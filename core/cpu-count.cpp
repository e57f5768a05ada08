#include "core/cpu-count.h"

#include <sched.h>

#include <cerrno>
#include <thread>

int AllowedCpuCount() {
    // The mask may be wider than cpu_set_t's 1024 bits on large machines: grow it until the
    // kernel takes it (EINVAL means too small), within a bound.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr)
            break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? count : 1;
        }
        CPU_FREE(set);
        if (errno != EINVAL)
            break;
    }
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? int(machine) : 1;
}
