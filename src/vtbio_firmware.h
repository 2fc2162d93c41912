#pragma once
// The module firmware the driver carries and the firmware check that runs
// before a module is connected.
//
// A module whose running firmware differs from the carried one in the patch
// number only is switched to its loader; it then leaves the bus and comes
// back as its loader, and the next check writes the carried image through the
// loader and hands back the module as it enumerates afterwards. A successful
// write is recorded once per machine in the configuration's operation log,
// and no later check writes again.
#include <biometric_common.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "COSAPI.h"
#include "vtbio_firmware_image.h"

// One carried firmware image and the COS types (modules and their loaders)
// that take it.
struct firmwareInfo {
    const _COSAPI_COSTYPE* cosTypes;
    size_t cosTypeCount;
    const char* version;
    size_t length;
    const uint8_t* image;
    // The build's stand-in, not a vendor image: never written to a module
    // unless a test allows it (VTBIO_FIRMWARE_STANDIN_ENV).
    bool standIn;

    bool takenBy(_COSAPI_COSTYPE cosType) const;
};

// The carried firmware, from library load to unload.
extern const firmwareInfo g_firmwares[];
extern const size_t g_firmwareCount;
// The entry whose COS types hold cosType, or null.
const firmwareInfo* vtbio_firmware_for(_COSAPI_COSTYPE cosType);

// Tests that run the firmware update against emulated modules set this
// environment variable to "1" to let the stand-in image be written; it is
// read only when set (and never in a privileged set-id process).
#define VTBIO_FIRMWARE_STANDIN_ENV "VTBIO_FIRMWARE_STANDIN_WRITABLE"

// True when both texts parse and the module's firmware has the target's major
// and minor numbers but another patch number (build numbers do not count).
bool vtbio_check_need_update(const char* targetVersion, const char* moduleVersion);
// True when the module's firmware takes the second form of the loader switch:
// major 3, minor 0 or 1, patch 68 or above.
bool vtbio_is_to_loader_new_version(const char* moduleVersion);

// Operation-log flags of this machine: present when some entry of the
// configuration's operation log has exactly that operation (any serial).
bool VTBio_Util_GetCustomFlag(const char* operation);
// Appends an entry with the serial "0000000000000000" unless one has the
// operation already, and writes the configuration file.
COSRet VTBio_Util_SetCustomFlag(const char* operation);
bool VTBio_Util_GetUpdateFWFlag();
COSRet VTBio_Util_SetUpdateFWFlag();
bool VTBio_Util_GetDownloadFWFlag();
COSRet VTBio_Util_SetDownloadFWFlag();

// The steps of a firmware update, as a listener hears them, in this order:
// the switch to the loader (after which the check ends and the module must
// come back), or the write (Writing with each progress the loader reports,
// 0 to 100), then Restarting while the module re-enumerates, and Updated or
// Failed at the end of the write.
enum class vtbio_firmware_step : uint8_t {
    SwitchingToLoader,
    Writing,
    Restarting,
    Updated,
    Failed,
};

// Who hears the steps of an update besides the log: the plug-in tells the
// user, so that a long write does not look like a hang.
struct vtbio_firmware_listener {
    void (*step)(void* argument, vtbio_firmware_step step, size_t percent);
    void* argument;
};

// Notification ids of a firmware update, after the driver's other ids.
enum VtbioFirmwareNotify : int {
    VTBIO_NOTIFY_FIRMWARE_PREPARING = 1095,   // switching to the loader, or erasing
    VTBIO_NOTIFY_FIRMWARE_WRITING = 1096,     // carries the progress of the write
    VTBIO_NOTIFY_FIRMWARE_RESTARTING = 1097,
    VTBIO_NOTIFY_FIRMWARE_UPDATED = 1098,
    VTBIO_NOTIFY_FIRMWARE_FAILED = 1099,
};

// A listener that shows each step to the user of the service's device
// record: the step's notification id, the write's progress in its text.
vtbio_firmware_listener vtbio_firmware_user_listener(bio_dev* dev);
// The text of a firmware-update notification id, composed into `buffer` (of
// `size` bytes) when it carries the progress; null for any other id.
const char* vtbio_firmware_notify_text(int notifyId, char* buffer, size_t size);

// The loader's progress callback: logs "update firmware: %zd" and passes the
// percentage on to the listener the argument points to (may be null).
void update_firmware_callback(void* argument, size_t percent);

// The pauses that let a module re-enumerate after the loader switch or the
// write, and after the erase of its firmware.
struct vtbio_firmware_pauses {
    int32_t replugMs = 1100;
    int32_t eraseMs = 800;
};
// The pauses in force; tests against emulated modules shorten them.
vtbio_firmware_pauses& vtbio_firmware_pause_settings();

// Held from a module's enumeration through its firmware check to the end of
// its connection, by discovery and by every open alike: the service discovers
// on its hot-plug thread while a client may be opening, and two updates of one
// module at once, or an open of a loader that is being written, leave the
// module unreachable.
std::recursive_mutex& vtbio_firmware_lock();

// The firmware check of a module about to be connected (element names it,
// context is the connection's device context). Returns 0 when there is
// nothing to do or the module was updated (element then names the module as
// it enumerates now), FILE_NOT_FOUND when the module was switched to its
// loader and must come back, or when its COS type has no carried firmware,
// NOT_SUPPORTED when the COS type is not configured, IN_DATA_INVALID when the
// carried image is no module firmware, ENUM_FAIL when an expected device did
// not enumerate, or the facade's code.
COSRet vtbio_try_update_firmware(_COSAPI_ENUM_ELEMENT& element, _cosDeviceContext& context,
                                 const vtbio_firmware_listener* listener = nullptr);
// The same with the given carried firmware in place of the table's.
COSRet vtbio_try_update_firmware_with(const firmwareInfo& firmware, _COSAPI_ENUM_ELEMENT& element,
                                      _cosDeviceContext& context, const vtbio_firmware_listener* listener);

// The download through the sensor's raw boot loader, for modules that need
// it: the module's firmware is erased and the carried image written into the
// boot loader. Recorded by its own operation-log flag; nothing calls it.
COSRet vtbio_try_download_firmware(_COSAPI_ENUM_ELEMENT& element, _cosDeviceContext& context,
                                   const vtbio_firmware_listener* listener = nullptr);
COSRet vtbio_try_download_firmware_with(const firmwareInfo& firmware, _COSAPI_ENUM_ELEMENT& element,
                                        _cosDeviceContext& context, const vtbio_firmware_listener* listener);
