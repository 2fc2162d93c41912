#pragma once
// Utilities of the plug-in glue: SDK codes turned into the service's
// notification ids and log names, the enrolment progress figure, and the
// texts the service shows for a notification.
#include <cstddef>
#include <cstdint>

#include "COSReturnCode.h"

class FingerDevice;

// Calibrates the module's sensor once per module serial: the first open of a
// serial calibrates and records it in the configuration's operation log.
COSRet VTBio_Util_SmartCalibrate(FingerDevice* device);

// The service's notification id for an SDK code (a module state or an
// outcome); codes without an id of their own give 1006, unknown error.
int VTBio_Util_GetNotifyIdFromCOSRet(int code);

// The SDK name of a code for the log, "unknown error type" outside the codes
// the driver names.
const char* VTBio_Util_GetCOSAPIRetString(int code);

// Enrolment progress in percent after `accepted` accepted presses (counting
// from 1) of an enrolment that takes `pressCount` presses, `mainPressCount`
// of them main presses. The figure runs to 92 over the main presses and
// fills the rest over the later ones.
size_t VTBio_Util_GetEnrollProgress(size_t accepted, size_t pressCount, size_t mainPressCount);

// The text of a notification id: constant text, or composed into `buffer`
// (of `size` bytes) when it carries the progress of a running enrolment.
// `pick` chooses among the encouragement texts of an accepted press. Null for
// an id without a text.
const char* VTBio_Util_GetNotifyMesg(int notifyId, bool enrolling, size_t progress, unsigned pick,
                                     char* buffer, size_t size);
