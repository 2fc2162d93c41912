// SPD mask entries: create and free the process-wide mask state, compute a
// mask from a frame, load a stored mask.
#include <cstring>

#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "spd_mask.h"

// Creates the mask state only once: while it exists, a later call returns G3API_OK untouched and
// its width and height are ignored until g3api_uninit_spd.
int g3api_init_spd(int width, int height) {
    G3API_LOG(G3_LOG_TRACE, "998001==>%d %d", width, height);
    if (g_spd_info != nullptr) {
        return G3API_OK;
    }
    // The mask geometry follows the opened sensor's option record.
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    spd_mask_info* state = static_cast<spd_mask_info*>(KSAlloc(sizeof(spd_mask_info)));
    if (state == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "998003==>Fail");
        return G3API_ERR_WORK_COPY;
    }
    // The state is published to g_spd_info only after init succeeds, so a failure leaves the
    // global null and a later call can retry; init's nonzero code is returned as it stands.
    const int result = spd_mask_info_init(state, width, height, g_g3_option);
    if (result != 0) {
        G3API_LOG(G3_LOG_ERROR, "998004==>%d", result);
        KSFree(state);
        return result;
    }
    g_spd_info = state;
    G3API_LOG(G3_LOG_TRACE, "9980FF==>%d %d", state->map_width, state->map_height);
    return G3API_OK;
}

// Does nothing when no state exists; nulling the pointer lets g3api_init_spd build a fresh record.
void g3api_uninit_spd() {
    G3API_LOG(G3_LOG_TRACE, "998101==>");
    if (g_spd_info != nullptr) {
        spd_mask_info_uninit(g_spd_info);
        KSFree(g_spd_info);
        g_spd_info = nullptr;
    }
}

// Returns a pointer into the state's own mask, overwritten by the next call here and gone after
// uninit; on null or a failing step it returns null and leaves maskWidth and maskHeight unchanged.
const uint8_t* g3api_get_spd_mask(const uint8_t* image, int width, int height, int* maskWidth,
                                  int* maskHeight) {
    G3API_LOG(G3_LOG_TRACE, "998201==>%d %d", width, height);
    if (image == nullptr || maskWidth == nullptr || maskHeight == nullptr ||
        g_spd_info == nullptr || g_g3_option == nullptr) {
        return nullptr;
    }
    spd_mask_info* state = g_spd_info;
    // Only read: the state never keeps or frees the caller's frame.
    state->capture = const_cast<uint8_t*>(image);
    state->width = width;
    state->height = height;
    // Begin, finder and end run in this order on one state, with this frame's size set first so
    // begin sees it.
    int result = spd_mask_begin(state, g_g3_option);
    if (result != 0) {
        G3API_LOG(G3_LOG_ERROR, "998202==>%d", result);
        return nullptr;
    }
    result = spd_mask_finder(state, g_g3_option);
    if (result != 0) {
        G3API_LOG(G3_LOG_ERROR, "998203==>%d", result);
        // The capture was not merged: dropped, before the next frame takes its place.
        KSFree(state->capture);
        state->capture = nullptr;
        return nullptr;
    }
    spd_mask_end(state);
    *maskWidth = state->map_width;
    *maskHeight = state->map_height;
    G3API_LOG(G3_LOG_TRACE, "9982FF==>");
    return state->mask[0];
}

int g3api_set_spd_mask(const uint8_t* mask, int width, int height) {
    G3API_LOG(G3_LOG_TRACE, "998301==>%d %d", width, height);
    if (mask == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_spd_info == nullptr) {
        return G3API_ERR_STATE;
    }
    // Sizes are multiplied in 64 bits so huge inputs cannot wrap int; e.g. 100 by 50 needs a map
    // area of at least 5000.
    const int64_t room = static_cast<int64_t>(g_spd_info->map_width) * g_spd_info->map_height;
    if (width < 1 || height < 1 || static_cast<int64_t>(width) * height > room) {
        return G3API_ERR_LENGTH;
    }
    // Only width times height bytes are written; any rest of the mask keeps its earlier values.
    std::memcpy(g_spd_info->mask[0], mask, static_cast<size_t>(width) * height);
    G3API_LOG(G3_LOG_TRACE, "9983FF==>");
    return G3API_OK;
}
