#pragma once
// The records that cross the smart-key interface (SKFAPI). All are plain
// packed structures owned by the caller. The records a key fills are its
// reply bytes laid into the fields; the records the caller fills are laid
// out on the wire by the operation that sends them.
#include <cstdint>

#pragma pack(push, 1)

// The key's device information (getDevInfo): the reply bytes copied into the
// fields unchanged, so every multi-byte field keeps the key's byte order.
struct _COSAPI_SKF_DevInfo {
    uint16_t Version;
    uint16_t Word2;
    uint8_t Manufacturer[64];
    uint8_t Issuer[64];
    uint8_t Label[32];
    uint8_t SerialNumber[32];
    uint16_t HWVersion;
    uint16_t FirmwareVersion;
    uint32_t AlgSymCap;
    uint32_t AlgAsymCap;
    uint32_t AlgHashCap;
    uint32_t DevAuthAlgId;
    uint32_t TotalSpace;
    uint32_t FreeSpace;
    uint16_t Word3;
    uint16_t Word4;
    uint16_t Word5;
    uint8_t Byte1;
    uint8_t Byte2;
    uint16_t Word6;
};
static_assert(sizeof(_COSAPI_SKF_DevInfo) == 234, "the device information is 234 bytes");

// The state of an application PIN (getPinInfo): the key's three reply bytes
// in order.
struct _COSAPI_SKF_PinInfo {
    uint8_t MaxRetryCount;
    uint8_t RemainRetryCount;
    uint8_t DefaultPin;
};
static_assert(sizeof(_COSAPI_SKF_PinInfo) == 3, "the PIN information is 3 bytes");

// A new application (createApplication). The PINs travel in this record
// exactly as given; the caller wipes it when done.
struct Struct_cosAPPLICATIONINFO {
    uint8_t AppName[32];
    uint8_t AdminPin[16];
    uint32_t AdminPinRetryCount;
    uint8_t UserPin[16];
    uint32_t UserPinRetryCount;
    uint32_t CreateFileRights;
    uint8_t Byte1;
    uint8_t Byte2;
    uint16_t Word1;
};
static_assert(sizeof(Struct_cosAPPLICATIONINFO) == 80, "the application record is 80 bytes");

// The reply of openApplication, read big-endian into host integers. The
// host gives the fields no meaning; the handle of the opened application is
// the caller's to take from the key's answer.
struct _COSAPI_SKF_AppOpenInfo {
    uint32_t Value;
    uint8_t Byte1;
    uint8_t Byte2;
    uint16_t Word1;
    uint16_t Word2;
};

// A new file (createFile).
struct _COSAPI_SKF_FileAttr {
    uint8_t FileName[32];
    uint32_t FileSize;
    uint32_t ReadRights;
    uint32_t WriteRights;
};

// The reply of getFileInfo, read big-endian.
struct _COSAPI_SKF_FileInfo {
    uint32_t FileSize;
    uint32_t ReadRights;
    uint32_t WriteRights;
};

// The reply of getContainerInfo: answer byte 0, bytes 1-4 and 5-8 read
// big-endian, bytes 9 and 10.
struct _COSAPI_SKF_ContainerInfo {
    uint8_t Byte1;
    uint32_t Value1;
    uint32_t Value2;
    uint8_t Byte2;
    uint8_t Byte3;
};
static_assert(sizeof(_COSAPI_SKF_ContainerInfo) == 11, "the container information is 11 bytes");

// An RSA private key of at most 2048 bits. AlgID and BitLen are host
// integers; each byte field holds its value big-endian from its first byte:
// BitLen/8 bytes of Modulus and PrivateExponent, BitLen/16 of each of the
// five CRT fields, all 4 of PublicExponent.
struct _COSAPI_SKF_RSAPRIVATEKEYBLOB {
    uint32_t AlgID;
    uint32_t BitLen;
    uint8_t Modulus[256];
    uint8_t PublicExponent[4];
    uint8_t PrivateExponent[256];
    uint8_t Prime1[128];
    uint8_t Prime2[128];
    uint8_t Prime1Exponent[128];
    uint8_t Prime2Exponent[128];
    uint8_t Coefficient[128];
};

#pragma pack(pop)
