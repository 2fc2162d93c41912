// Template maintenance outside the enrol and verify flow.
//
// Not yet part of this build: the entry checks its argument, then answers
// G3API_NOT_READY.
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"

int g3api_disable_easy_mode(_verify_init_* templates) {
    if (templates == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    return g3api_not_ready(__func__);
}
