#include "g3_sys.h"

#include "KernelSysLib.h"
#include "g3_sensor_config.h"

g3_option* g3_alloc_option() {
    auto* option = static_cast<g3_option*>(KSAlloc(sizeof(g3_option)));
    if (option != nullptr) {
        // Type 0 has no row: the result is the base values, reported as unknown.
        (void)g3api_set_opt(0, option);
    }
    return option;
}

void g3_free_option(g3_option* option) { KSFree(option); }
