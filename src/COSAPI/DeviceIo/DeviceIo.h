#pragma once
// The DeviceIo dispatcher: enumerates every device of every device type,
// opens a path with the transport of its type and forwards a connection's
// later calls to that transport.
//
// The dispatcher takes no lock on the way of a connection's traffic: send,
// reset and disconnect go straight to the transport the handle names, and
// each transport serialises its own traffic. Enumeration, connect and the
// run-time device types share one lock over the table.
#include <array>
#include <cstddef>
#include <cstdint>

#include "DevCommon.h"
#include "DevTypeTable.h"

// The bytes of the working buffer that one enumerator may fill.
constexpr size_t DEV_ENUM_BUFFER_SIZE = 131072;

// The device-type table: slot i holds type g_DevTypeList[i] (0: free) served
// by g_DevFuncLists[i] (NULL: no function list). Slots 0 to 108 start with the
// built-in rows; slots from DEV_USER_SLOT_FIRST on change only through the
// user device-type functions below. Read them only while no thread adds or
// deletes a device type.
extern std::array<int32_t, DEV_TYPE_SLOTS> g_DevTypeList;
extern std::array<const DevFuncList*, DEV_TYPE_SLOTS> g_DevFuncLists;

// Lists every device of every device type, in slot order. `count` is in-out:
// the capacity of `elements` in, the number of devices found out. A NULL
// `elements` asks for the number. A short array is filled as far as it goes
// and BUFFER_TOO_SMALL comes back with the total. A device type whose
// enumerator fails is skipped.
DevRet DeviceIo_EnumDevice_Ex(void* filter, DevEnumElement* elements, size_t* count);

// Opens the element's path with the transport of its device type. On every
// failure other than a NULL handleOut, *handleOut is NULL.
DevRet DeviceIo_Connect_Ex(const DevEnumElement* element, const _deviceContext* context,
                           DevHandle** handleOut);

// Closes the connection; the handle is freed only when the transport's
// disconnect succeeds, so that a failed close can be tried again.
DevRet DeviceIo_DisConnect_Ex(DevHandle* handle, const _deviceContext* context);

// One exchange, as the transport of the handle performs it.
DevRet DeviceIo_SendCmd_Ex(DevHandle* handle, const _deviceContext* context, const uint8_t* input,
                           size_t inputLength, uint8_t* output, size_t* outputLength);

DevRet DeviceIo_Reset_Ex(DevHandle* handle, const _deviceContext* context, uint8_t* output,
                         size_t* outputLength);

// Device types at run time, in slots DEV_USER_SLOT_FIRST to 127. A built-in
// type in that range may be replaced or removed too; the types of the lower
// slots are never touched.
//
// Copies the entries of a type into listOut; a NULL listOut only asks
// whether the type is there.
DevRet DeviceIo_GetUserDevFuncList(int32_t deviceType, DevFuncList* listOut);
// Stores a private copy of the caller's entries under the type: in the slot
// that holds the type already, else in the first free slot. Connections
// opened before keep the entries they were opened with.
DevRet DeviceIo_AddUserDeviceType(int32_t deviceType, const DevFuncList* list);
DevRet DeviceIo_DeleteUserDeviceType(int32_t deviceType);
