#pragma once
// The records that cross the SDK facade and the API classes: the connection
// handle, the enumeration element, byte blobs, fingerprint records, the
// enrolment and verification messages and results, the device information
// block, sensor and partition parameters and the secure-connection records.
//
// Everything that owns memory inside a record is made and freed by the
// facade's record functions (COSAPI.h); a caller never frees an inner buffer
// itself.
#include <cstddef>
#include <cstdint>

#include "DevCommon.h"

// A device family and firmware generation (0 to 227): it fixes the
// transport, the command protocol and the API classes of a connection.
using _COSAPI_COSTYPE = int32_t;
// A device type of the DeviceIo table.
using _DEV_DEVTYPE = int32_t;
// The command-set kind of a raw pass-through (sendCommandEx): 1 module packet,
// 2 byte stream, 3 binary APDU, 4 lock-module frame.
using _COSAPI_CMDSET_TYPE = int32_t;
constexpr _COSAPI_CMDSET_TYPE COSAPI_CMDSET_SMODULE = 1;
constexpr _COSAPI_CMDSET_TYPE COSAPI_CMDSET_BINSTREAM = 2;
constexpr _COSAPI_CMDSET_TYPE COSAPI_CMDSET_APDU = 3;
constexpr _COSAPI_CMDSET_TYPE COSAPI_CMDSET_LOCKMODULE = 4;

// The highest COS type the SDK knows.
constexpr _COSAPI_COSTYPE COSAPI_COSTYPE_MAX = 227;

// Firmware download progress: (callback argument, percent).
using COSAPI_ProgressCallback = void (*)(void* argument, size_t progress);

class COSInstance;

// The connection handle given out by COSAPI_Connect.
struct _COSAPIContext {
    DevHandle* devHandle;      // the open DeviceIo connection, owned
    COSInstance* cosInstance;  // the connection's objects, owned
    _COSAPI_COSTYPE cosType;   // the COS type the connection was opened for
};

// One enumerated (device, COS type) pair.
struct _COSAPI_ENUM_ELEMENT {
    _COSAPI_COSTYPE cosType;
    char devName[DEV_PATH_SIZE];  // the path as DeviceIo listed it, NUL-terminated
};

// An owned byte string.
struct _COSAPI_DATA_BLOB {
    uint8_t* data;  // NULL when empty
    size_t length;
};

enum _COSAPI_FPDataType : int32_t {
    COSAPI_FPDATA_EMPTY = 0,
    COSAPI_FPDATA_INDEX = 1,  // a record slot on the module
    COSAPI_FPDATA_DATA = 2,   // template bytes held on the host
};

// One fingerprint record.
struct _COSAPI_FPRecord {
    _COSAPI_FPDataType type;
    union {
        size_t index;   // COSAPI_FPDATA_INDEX
        uint8_t* data;  // COSAPI_FPDATA_DATA: owned template bytes, NULL when empty
    };
    size_t size;  // template bytes of a data record, 0 otherwise
};

// An enrolment request.
struct _COSAPI_EnrollFPMessage {
    _COSAPI_FPRecord record;  // the target slot (match-on-chip modules take an index only)
    size_t pressCount;        // presses the enrolment takes
    // Option bits 2, 1 and 0 of the module's option byte; non-zero sets one.
    uint8_t option2;
    uint8_t option1;
    uint8_t option0;
};

constexpr int32_t COSAPI_VERIFY_MODE_RANGE = 1;
constexpr int32_t COSAPI_VERIFY_MODE_LIST = 2;

// A verification request, in one of two forms chosen by `mode`.
struct _COSAPI_VerifyFPMessage {
    int32_t mode;
    union {
        // COSAPI_VERIFY_MODE_RANGE: the slots from `start` to start + count - 1;
        // `start` is owned by the message.
        struct {
            _COSAPI_FPRecord start;
            size_t count;
        } range;
        // COSAPI_VERIFY_MODE_LIST: `count` candidates owned by the caller.
        struct {
            _COSAPI_FPRecord* records;
            size_t count;
        } list;
    };
};

// One verification result.
struct _COSAPI_VerifyFPResult {
    _COSAPI_FPRecord record;  // the matched record, owned
    int32_t score;            // as the module reports it, 0 where it reports none
};

// The optional parameter of the two state polls; nothing reads it, so it
// carries no field.
struct _COSAPI_GetFPStatusParam {
    uint8_t reserved;
};

// Mask bits of _COSAPI_DevInfo.
constexpr uint32_t COSAPI_DEVINFO_COSTYPE = 0x2;
constexpr uint32_t COSAPI_DEVINFO_SERIALNUMBER = 0x8;
constexpr uint32_t COSAPI_DEVINFO_FIRMWAREVERSION = 0x10;
constexpr uint32_t COSAPI_DEVINFO_RECORDCAPACITY = 0x800;
constexpr uint32_t COSAPI_DEVINFO_FIRSTRECORDINDEX = 0x1000;
constexpr uint32_t COSAPI_DEVINFO_VERSIONSTRING = 0x8000;
constexpr uint32_t COSAPI_DEVINFO_AUXINFO = 0x10000;
// Either bit selects both press counts.
constexpr uint32_t COSAPI_DEVINFO_PRESSCOUNT = 0x20000;
constexpr uint32_t COSAPI_DEVINFO_PRESSCOUNT_ALT = 0x100000;
constexpr uint32_t COSAPI_DEVINFO_PRODUCTID = 0x40000;
constexpr uint32_t COSAPI_DEVINFO_DEVICENAME = 0x80000;
constexpr uint32_t COSAPI_DEVINFO_CHIPID = 0x200000;

// The device information block; the facade zeroes it before a device class
// fills the fields the mask selects.
struct _COSAPI_DevInfo {
    uint8_t cosType;  // stored by the facade itself
    uint8_t pbSerialNumber[32];
    uint32_t firmwareVersion;
    uint32_t recordCapacity;
    uint32_t firstRecordIndex;
    uint32_t enrollPressCount;   // main press count (COSAPI_DEVINFO_PRESSCOUNT, 0x20000)
    uint32_t enrollPressCount2;  // presses per enrolment (COSAPI_DEVINFO_PRESSCOUNT_ALT, 0x100000)
    char versionString[128];  // NUL-terminated
    uint8_t auxInfo[64];      // zero-padded
    uint32_t productId;       // USB product id as the module reports it
    char deviceName[32];      // up to 24 characters, zero-padded
    uint8_t chipId[32];       // padded with 0xFF after the bytes the device gives
};

// Sensor parameters of the match-on-host modules; their meaning is the
// module's.
struct _COSAPI_FPSensorParam {
    uint32_t param1;
    uint32_t param2;
    uint32_t param3;
};

// One partition record of the disk interface; the disk classes give the
// fields their meaning.
struct _COSAPI_LunInfo {
    uint32_t mask;
    int32_t value1;
    int32_t value2;
    uint64_t startSector;
    uint64_t sectorCount;
    uint64_t sectorSize;
};

enum _COSAPI_SDCP_SecureFingerType : int32_t {
    COSAPI_SDCP_FINGER_PLAIN = 1,
    COSAPI_SDCP_FINGER_SECURE = 2,
    COSAPI_SDCP_FINGER_BOTH = 3,
};

// Secure-connection records: owned blobs only, in protocol order.
constexpr size_t COSAPI_SDCP_HANDSHAKE_HOST_BLOBS = 2;
constexpr size_t COSAPI_SDCP_HANDSHAKE_DEVICE_BLOBS = 10;
constexpr size_t COSAPI_SDCP_RECONNECT_HOST_BLOBS = 1;
constexpr size_t COSAPI_SDCP_RECONNECT_DEVICE_BLOBS = 1;

struct _COSAPI_SDCP_Handshake_Host {
    _COSAPI_DATA_BLOB* blob[COSAPI_SDCP_HANDSHAKE_HOST_BLOBS];
};
struct _COSAPI_SDCP_Handshake_Device {
    _COSAPI_DATA_BLOB* blob[COSAPI_SDCP_HANDSHAKE_DEVICE_BLOBS];
};
struct _COSAPI_SDCP_Reconnect_Host {
    _COSAPI_DATA_BLOB* blob[COSAPI_SDCP_RECONNECT_HOST_BLOBS];
};
struct _COSAPI_SDCP_Reconnect_Device {
    _COSAPI_DATA_BLOB* blob[COSAPI_SDCP_RECONNECT_DEVICE_BLOBS];
};
