#pragma once
// The SCSI generic transport: USB disks and disk-like security devices
// (fingerprint disks, safe disks, tax disks, TF cards, disk modules) reached
// through the kernel's SCSI layer rather than the USB bus.
//
// A device is found in sysfs under /sys/bus/scsi/devices by its peripheral
// type (0, a disk, or 5, a CD/DVD) and its INQUIRY vendor; its block node (or,
// failing that, its SCSI generic node) under /dev is the path enumeration
// lists and connect opens. One send runs one SCSI command through the SG_IO
// pass-through ioctl. The command blocks themselves are the callers'; this
// layer passes them through unchanged.
//
// Send input: one byte L (the CDB length, 1 to 16), the L CDB bytes, then,
// for transfer mode 1 (data to the device) only, the data to write. Mode 2
// (data from the device) reads into the caller's output buffer, whose
// capacity is the length asked for; the output length is left as it was and
// the residue is not reported.
//
// Every send holds the named lock "MassStorage_Lock_" + path for its one
// command. Enumeration keeps no state between calls and may run in several
// threads.
#include <scsi/sg.h>

#include <cstddef>
#include <cstdint>

#include "DevCommon.h"

// Where the devices are listed.
constexpr char MASSSTORAGE_SCSI_DEVICES_DIR[] = "/sys/bus/scsi/devices";
constexpr char MASSSTORAGE_DEV_DIR[] = "/dev";
// The longest CDB the request carries, and the sense bytes collected.
constexpr size_t MASSSTORAGE_CDB_MAX = 16;
constexpr size_t MASSSTORAGE_SENSE_SIZE = 32;
// A command's time-out when the context sets none.
constexpr uint32_t MASSSTORAGE_DEFAULT_TIMEOUT_MS = 60000;

// One connection: the transport handle that connect returns.
struct _massStorageDevice {
    int fd = -1;
    void* lock = nullptr;  // "MassStorage_Lock_" + path
};

// A validator turns the sysfs entry name in `name` (H:C:T:L, within a
// buffer of `size` bytes) into the device's node path, or refuses the
// device with a non-zero code.
using MassStorageValidator = DevRet (*)(const char* dir, char* name, size_t size);

// Enumerators of the device types (the filter is not read).
DevRet MassStorage_EnumDevice_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_3639_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_3861_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_261_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_RZKTDisk_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_BlockDisk_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_OvrelDisk1_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_FPDisk_TestCOS_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_OvrelDisk2_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_OvrelDisk3_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_BrennK577_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_TFCard_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_SarnikDisk_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_TaxDisk_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_Block2Disk_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
DevRet MassStorage_EnumDevice_VTDisk_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);
// Offered for the disk loader, whose device type enumerates on the USB bus.
DevRet MassStorage_EnumDevice_FPDiskLoader_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count);

// Opens the node read-only; the context is not read. A failed open gives
// CONNECT_FAIL. On every failure *handleOut is NULL.
DevRet MassStorage_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut);
// Closes the node and frees the record; the lock is not taken.
DevRet MassStorage_DisConnect_Ex(void* handle, const _deviceContext* context);
// One SCSI command, as the layout above says. No context, or a mode other
// than 1 and 2, gives CALL_NOT_SUPPORTED; a malformed input ARGUMENTBAD
// before the device is touched; every SCSI-level failure (the ioctl refused,
// a CHECK CONDITION, a status other than GOOD) COMMUNICATE_FAIL.
DevRet MassStorage_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                              uint8_t* output, size_t* outputLength);
// A SCSI disk has nothing to reset here: OK.
DevRet MassStorage_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength);

// ---------------------------------------------------------------------------
// Steps of the transport, offered to its tests.

// The validators of the device families.
DevRet MassStorage_Inner_IsValidDevice_Common(const char* dir, char* name, size_t size);
DevRet MassStorage_Inner_IsValidDevice_Vudi(const char* dir, char* name, size_t size);
DevRet MassStorage_Inner_IsValidDevice_BrennK577(const char* dir, char* name, size_t size);
DevRet MassStorage_Inner_IsValidDevice_TaxDisk(const char* dir, char* name, size_t size);
DevRet MassStorage_Inner_IsValidDevice_TFCard(const char* dir, char* name, size_t size);
DevRet MassStorage_Inner_IsValidDevice_ZIR(const char* dir, char* name, size_t size);
DevRet MassStorage_Inner_IsValidDevice_Veltrane(const char* dir, char* name, size_t size);

// Lists the devices of `dir` that the validator accepts, in H:C:T:L order,
// as a multi-string into buffer (NULL asks for the size). With a capacity
// that cannot hold the list and its final NUL: BUFFER_TOO_SMALL, the needed
// length and the count. No device gives length 1 (a lone NUL). A directory
// that cannot be listed gives ENUM_FAIL.
DevRet MassStorage_Inner_ScanDevice(MassStorageValidator validator, const char* dir, char* buffer,
                                    size_t* bufferLength, size_t* count);

// The entry filter of the scan: an H:C:T:L name (with a colon, not "host..."
// or "target...", and none of "mt", "ot" and "gen" in it).
bool MassStorage_Inner_scandir_select(const char* name);
// Four decimal numbers separated by colons.
bool MassStorage_Inner_parse_colon_list(const char* name, uint64_t hctl[4]);
// The scan's order: host, channel, target, LUN, ascending; names that do not
// parse come first (among themselves by name). Negative, 0 or positive.
int MassStorage_Inner_cmp_hctl(const char* a, const char* b);

// The validation of one device: its sysfs folder dir/name must show type 0
// or 5, a vendor among `vendors` (compared exactly after trailing blanks are
// stripped), and a node under devDir. On success `name` holds the node path.
DevRet MassStorage_Inner_IsValidDevice(const char* dir, const char* devDir, const char* const* vendors,
                                       size_t vendorCount, char* name, size_t size);

// The first line of a sysfs file (at most 511 characters, one trailing
// newline removed) into value (512 bytes); ENUM_FAIL when it cannot be read.
DevRet MassStorage_Inner_GetFileValue(const char* path, char* value, size_t size);

// The node kinds.
enum class MassStorageNodeKind : int { None = -1, Block = 0, Character = 1 };

// Which child of a device folder names its node: the first of "block...",
// "scsi_generic", "scsi_changer...", "tape", "scsi_tape:st<digit>",
// "onstream_tape:os..." (symbolic links or folders, not dot names), where a
// kept "scsi_generic" gives way to any later one. Children are taken in name
// order. Sets *kind (Block for "block...", else Character) and *isDirectory.
DevRet MassStorage_Inner_non_sg_scan(const char* deviceDir, char* child, size_t size, MassStorageNodeKind* kind,
                                     bool* isDirectory);
// The first symbolic link or non-dot folder of a folder, in name order.
DevRet MassStorage_Inner_first_sg_scan(const char* dir, char* entry, size_t size);

// The node under devDir of the given kind whose numbers are those in
// base/"dev"; among several, the most recently modified (the first met in
// name order on a tie). ENUM_FAIL when there is none.
DevRet MassStorage_Inner_get_dev_node(const char* devDir, const char* base, MassStorageNodeKind kind, char* name,
                                      size_t size);

// One SG_IO request, built fresh for every command: the header, and the
// 16-byte CDB copy and 32-byte sense buffer it points to.
struct MassStorageRequest {
    sg_io_hdr_t hdr;
    uint8_t cdb[MASSSTORAGE_CDB_MAX];
    uint8_t sense[MASSSTORAGE_SENSE_SIZE];
};
// Fills the request: interface 'S', the direction (SG_DXFER_TO_DEV or
// SG_DXFER_FROM_DEV), the CDB, the sense buffer, the data area only when
// both data and length are given, the time-out. A CDB of 0 or more than 16
// bytes, or a data area beyond what the request can name, gives ARGUMENTBAD.
// The request points into itself: do not copy it once built.
DevRet MassStorage_Inner_BuildRequest(const uint8_t* cdb, size_t cdbLength, uint8_t* data, size_t dataLength,
                                      int direction, uint32_t timeoutMs, MassStorageRequest* request);
// Runs one request on a descriptor: COMMUNICATE_FAIL when the ioctl fails,
// the check bit of the info word is set or the SCSI status is not GOOD.
DevRet MassStorage_Inner_SendCommand(int fd, MassStorageRequest* request);
